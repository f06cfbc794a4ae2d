// Summary decoding is strict: a missing key or a key of another type fails the summary.
#include "app/hands/history_values.h"

#include "base/json_reader.h"

namespace orvanel::app::hands {

std::optional<HistorySummary> HistorySummary::decode(std::string_view json) {
  Result<Json> parsed = parseJsonDocument(json);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  const Json& object = parsed.value();
  const auto title = object.find("title");
  const auto summary = object.find("summary");
  if (title == object.end() || summary == object.end() || !title->is_string() || !summary->is_string()) {
    return std::nullopt;
  }
  return HistorySummary{title->get<std::string>(), summary->get<std::string>()};
}

}  // namespace orvanel::app::hands
