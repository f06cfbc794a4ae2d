// Canonical JSON over the shared writer of base/.
#include "knowledge/model/canonical_json.h"

#include <cmath>

#include "base/json_writer.h"

namespace orvanel::knowledge {

std::string CanonicalJSON::payload(const Json& value) {
  if (!value.is_object() && !value.is_array()) return "";
  Result<std::string> text = writeJson(value, JsonStyle::kCompact);
  return text ? std::move(text).value() : std::string();
}

std::string CanonicalJSON::string(const Json* value) {
  if (value == nullptr) return "";
  if (value->is_string()) return value->get<std::string>();
  if (value->is_object() || value->is_array()) return payload(*value);
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // Not reachable from parsed JSON; a text is still owed to the caller.
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
  }
  Result<std::string> text = writeJson(*value, JsonStyle::kCompact);
  return text ? std::move(text).value() : std::string();
}

}  // namespace orvanel::knowledge
