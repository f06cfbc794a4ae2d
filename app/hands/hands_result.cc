// Decoding is strict about types: JSON Booleans never count as numbers.
#include "app/hands/hands_result.h"

#include <cmath>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::app::hands {
namespace {

std::int64_t milliseconds(const Json& object) {
  const auto it = object.find("ms");
  if (it == object.end()) return 0;
  // Checked first: nlohmann counts unsigned numbers as integers too.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(value) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double value = it->get<double>();
    // 2^63 is the first double past the range.
    if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
        value < 9223372036854775808.0) {
      return static_cast<std::int64_t>(value);
    }
  }
  return 0;
}

}  // namespace

HandsResult HandsResult::failed(std::string message) {
  HandsResult result;
  result.message = std::move(message);
  return result;
}

HandsResult HandsResult::fromLine(const Json& line) {
  HandsResult result;
  result.status = jsonStringOr(line, "status", "failed");
  result.message = jsonStringOr(line, "message", "");
  result.evidence = jsonStringOr(line, "evidence", "");
  result.ms = milliseconds(line);
  return result;
}

std::string HandsResult::json() const {
  Result<std::string> text = writeJson(Json{{"status", status}, {"what_happened", message}, {"evidence", evidence}});
  return text.ok() ? text.value() : "{}";
}

std::optional<HistoryAnswer> HistoryAnswer::decode(std::string_view json) {
  Result<Json> parsed = parseJsonDocument(json);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  const Json& object = parsed.value();
  const auto answer = object.find("answer");
  const auto sources = object.find("sources");
  if (answer == object.end() || !answer->is_string() || sources == object.end() || !sources->is_array()) {
    return std::nullopt;
  }
  HistoryAnswer decoded{answer->get<std::string>(), {}};
  for (const Json& source : *sources) {
    if (!source.is_number()) return std::nullopt;
    decoded.sources.push_back(source.get<double>());
  }
  return decoded;
}

std::string HistoryAnswer::encode() const {
  Result<std::string> text = writeJson(Json{{"answer", answer}, {"sources", sources}});
  return text.ok() ? text.value() : "{}";
}

}  // namespace orvanel::app::hands
