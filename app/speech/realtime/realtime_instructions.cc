// The texts are kept as files beside this one and compiled in byte for byte by the build,
// so no editor can add or drop a line feed unseen.
#include "app/speech/realtime/realtime_instructions.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "base/json_writer.h"

namespace orvanel::app {

// Written by the build from base_instructions.txt and teaching_instructions.txt.
extern const char kRealtimeBaseInstructionsBytes[];
extern const std::size_t kRealtimeBaseInstructionsSize;
extern const char kRealtimeTeachingInstructionsBytes[];
extern const std::size_t kRealtimeTeachingInstructionsSize;

namespace {

// A skill's value as the action service gave it: a text as it is, another value as its
// JSON text, a missing one as nothing.
std::string printedSkillValue(const Json& skill, const char* key) {
  const Json* value = jsonMember(skill, key);
  if (value == nullptr) return "";
  if (value->is_string()) return value->get<std::string>();
  Result<std::string> text = writeJson(*value);
  return text.ok() ? std::move(text).value() : "";
}

}  // namespace

const std::string& realtimeBaseInstructions() {
  static const std::string text(kRealtimeBaseInstructionsBytes, kRealtimeBaseInstructionsSize);
  return text;
}

const std::string& realtimeTeachingInstructions() {
  static const std::string text(kRealtimeTeachingInstructionsBytes, kRealtimeTeachingInstructionsSize);
  return text;
}

std::string realtimeSkillsText(const Json& skills) {
  if (!skills.is_array() || skills.empty()) return "";
  std::string text = "\n\nTasks the user has taught you (use find_skill to get the one to run):\n";
  bool first = true;
  for (const Json& skill : skills) {
    if (!first) text += '\n';
    first = false;
    text += "- ";
    text += printedSkillValue(skill, "name");
    text += " (";
    text += printedSkillValue(skill, "when_to_use");
    text += ')';
  }
  return text;
}

std::string realtimeInstructions(const std::string& skillsText, bool teaching) {
  std::string text = realtimeBaseInstructions() + skillsText;
  if (teaching) text += "\n\n" + realtimeTeachingInstructions();
  return text;
}

}  // namespace orvanel::app
