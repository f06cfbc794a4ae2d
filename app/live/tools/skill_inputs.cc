// One rendering of input values on every platform: JSON's own spelling, so a Boolean reads
// `true`, never `1`.
#include "app/live/tools/skill_inputs.h"

#include "app/live/tools/tool_text.h"
#include "base/json_writer.h"

namespace orvanel::app {

std::map<std::string, std::string> skillInputs(std::string_view inputsJson) {
  std::map<std::string, std::string> inputs;
  const Json object = toolArguments(inputsJson);
  for (const auto& [key, value] : object.items()) {
    inputs[key] = value.is_string() ? value.get<std::string>() : compactJson(value);
  }
  return inputs;
}

std::string skillBrief(const std::string& name, const std::map<std::string, std::string>& inputs) {
  std::string brief = "skill " + name + " [";
  if (inputs.empty()) return brief + ":]";
  bool first = true;
  for (const auto& [key, value] : inputs) {
    if (!first) brief += ", ";
    first = false;
    appendJsonString(brief, key);
    brief += ": ";
    appendJsonString(brief, value);
  }
  return brief + "]";
}

}  // namespace orvanel::app
