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

using Parameters = std::vector<std::pair<const char*, const char*>>;

Json tool(const char* name, const char* description, const Parameters& parameters) {
  Json required = Json::array();
  Json properties = Json::object();
  for (const auto& [parameter, about] : parameters) {
    required.push_back(parameter);
    properties[parameter] = Json{{"type", "string"}, {"description", about}};
  }
  return Json{{"type", "function"},
              {"name", name},
              {"description", description},
              {"parameters", Json{{"type", "object"}, {"required", required}, {"properties", properties}}}};
}

Json buildTools() {
  Json tools = Json::array();
  tools.push_back(tool("quick_action",
                       "Instant one-step action on the Mac (open app, note, wallpaper colour or new picture, "
                       "open/search a website, play a YouTube video). Returns what happened, or not_quick if it "
                       "needs start_task.",
                       {{"request",
                         "The action in plain words, e.g. 'open Calculator' or 'play the Dune trailer on "
                         "YouTube'."}}));
  tools.push_back(tool("activity_history",
                       "Search what the user did earlier today or on previous days. Returns up to five matching "
                       "block summaries, then full-entry FTS excerpts; ask for more with a narrower query.",
                       {{"query", "Names, app, or words from the earlier activity; empty for latest observations."}}));
  tools.push_back(tool("start_task",
                       "Start a multi-step task on the Mac in the background. Returns immediately; you'll get a "
                       "system message when it finishes or has a question.",
                       {{"brief",
                         "Complete brief: goal, every relevant detail from the conversation, and what done looks "
                         "like."}}));
  tools.push_back(tool("task_status", "What the background task is doing right now.", {}));
  tools.push_back(tool("cancel_task", "Stop the background task.", {}));
  tools.push_back(tool("answer_task", "Give the background task the user's answer to its question.",
                       {{"answer", "The user's answer, in their words."}}));
  tools.push_back(tool("find_skill",
                       "Find the taught skills that best match a request: the best match and whether it's "
                       "confident, plus up to 3 options (also shown on screen) to ask the user about when it isn't.",
                       {{"request", "What the user asked for, in their words."}}));
  tools.push_back(tool("raise_hand",
                       "Teaching only: quietly signal the user (a sound and an amber light, no speech) that you "
                       "have a question that genuinely changes the skill. Ask it only when they respond to you.",
                       {{"question", "The one short question you want to ask."}}));
  tools.push_back(tool("end_teaching",
                       "Teaching only: end the demonstration when the user asks you to (\"ok that's it\", \"stop "
                       "recording\"). keep=\"yes\" learns a skill from it; \"no\" discards it (they said to scrap "
                       "it). Say it ended only after this returns status ended.",
                       {{"keep", "\"yes\" to learn from the demonstration, \"no\" to discard it."}}));
  tools.push_back(tool("revise_skill",
                       "Apply the user's answers or corrections to the skill just learned (shown as a checklist).",
                       {{"changes", "What the user said, in their words, with enough context to apply it."}}));
  tools.push_back(tool("run_skill", "Run a skill the user taught you, as a background task.",
                       {{"skill",
                         "The skill id returned by find_skill (the confident best, or the option the user "
                         "picked)."},
                        {"inputs_json",
                         "JSON object of input values for this run, e.g. {\"price\": \"40\"}. Use {} if none."}}));
  return tools;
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

const Json& realtimeTools() {
  static const Json tools = buildTools();
  return tools;
}

}  // namespace orvanel::app
