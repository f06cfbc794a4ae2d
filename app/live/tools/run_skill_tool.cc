// run_skill: a taught skill as the background task, with the inputs the model names.
#include "app/live/tasks/live_tasks.h"
#include "app/live/tools/live_tools.h"
#include "app/live/tools/skill_inputs.h"

namespace orvanel::app {
namespace {

// The skill id and its inputs are read from the call and handed to the background task, whose
// reply is the answer. The inputs come as JSON text inside a string: {"price": 40} gives price the
// text 40.
void runRunSkill(const LiveToolCall& call) {
  const std::string skill = call.text("skill");
  // An absent or non-string member means no inputs, and runSkill is still called.
  const Json* inputsJson = jsonMember(call.arguments(), "inputs_json");
  const std::map<std::string, std::string> inputs =
      inputsJson != nullptr && inputsJson->is_string()
          ? skillInputs(inputsJson->get_ref<const std::string&>())
          : std::map<std::string, std::string>{};
  call.answer(LiveToolParts(*call.live()).tasks().runSkill(skill, inputs));
}

}  // namespace

// Each parameter is marked required in the schema, hence the advice to send {} for none.
LiveTool runSkillTool() {
  return {
      "run_skill",
      {"Run a skill the user taught you, as a background task.",
       {{"skill",
         "The skill id returned by find_skill (the confident best, or the option the user "
         "picked)."},
        {"inputs_json",
         "JSON object of input values for this run, e.g. {\"price\": \"40\"}. Use {} if none."}}},
      runRunSkill};
}

}  // namespace orvanel::app
