// The shared parser bounds nesting, and the shared writer sorts keys and escapes "/", so
// every answer the model reads has one spelling.
#include "app/live/tools/tool_text.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"

namespace orvanel::app {

Json toolArguments(std::string_view text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed.ok() || !parsed.value().is_object()) return Json::object();
  return std::move(parsed).value();
}

std::string argumentText(const Json& arguments, std::string_view key) {
  const Json* value = jsonMember(arguments, key);
  if (value == nullptr || !value->is_string()) return "";
  return std::string(trimmedWhiteSpace(value->get_ref<const std::string&>()));
}

std::string compactJson(const Json& value) {
  Result<std::string> text = writeJson(value);
  return text.ok() ? std::move(text).value() : "{}";
}

std::string toolAnswer(const std::string& status, const std::string& whatHappened) {
  return compactJson(Json{{"status", status}, {"what_happened", whatHappened}});
}

}  // namespace orvanel::app
