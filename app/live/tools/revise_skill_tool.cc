// revise_skill: the user's answers or corrections applied to the skill learned last; a
// revised skill takes the raised hand down and is shown as its checklist.
#include "app/live/live.h"
#include "app/live/teaching/live_checklist.h"
#include "app/live/teaching/live_teaching_flow.h"
#include "app/live/tools/live_tools.h"
#include "app/live/tools/tool_text.h"
#include "base/json_reader.h"

namespace orvanel::app {
namespace {

// The member's strings; nothing when it is absent, not an array or holds a non-string.
std::vector<std::string> revisedList(const Json& object, std::string_view key) {
  std::vector<std::string> list;
  const Json* value = jsonMember(object, key);
  if (value == nullptr || !value->is_array()) return list;
  for (const Json& item : *value) {
    // One non-string throws away what was gathered before it: ["a", 1] gives an empty list, not
    // ["a"].
    if (!item.is_string()) return {};
    list.push_back(item.get<std::string>());
  }
  return list;
}

// Reached only with a revision that came back done and parsed as an object. Members that are
// missing or of the wrong type leave their part of the checklist empty, and the skills are
// refreshed even when no checklist callback is set.
void showRevised(Live& live, const Json& revised) {
  LiveToolParts(live).teaching().lowerHand();
  LiveChecklist checklist;
  const Json* name = jsonMember(revised, "name");
  checklist.name = name != nullptr && name->is_string() ? name->get<std::string>() : "your task";
  if (const Json* inputs = jsonMember(revised, "inputs"); inputs != nullptr && inputs->is_array()) {
    for (const Json& input : *inputs) {
      const Json* inputName = jsonMember(input, "name");
      // An input without a string name is skipped on its own and the others stay, unlike the lists
      // below, where one bad item empties the whole list.
      if (inputName != nullptr && inputName->is_string())
        checklist.inputs.push_back(inputName->get<std::string>());
    }
  }
  checklist.steps = revisedList(revised, "steps");
  checklist.questions = revisedList(revised, "questions");
  checklist.inferred = revisedList(revised, "inferred");
  if (live.onChecklist) live.onChecklist(checklist);
  live.refreshSkills();
}

void runReviseSkill(const LiveToolCall& call) {
  const std::shared_ptr<Live> live = call.live();
  // Without a skill learned before, there is no id to revise, so the call fails here and the hands
  // are never asked.
  if (!live->lastSkillId) return call.answer(toolAnswer("failed", "No skill was just learned."));
  // The completion captures the call and not the strong pointer above, so a pending revision
  // doesn't keep the conversation alive.
  LiveToolParts(*live).hands().revise(
      *live->lastSkillId, call.text("changes"), [call](const hands::HandsResult& result) {
        const std::shared_ptr<Live> live = call.live();
        if (!live) return;
        LiveToolParts(*live).trace("revise_skill " +
                                   firstCharacters(result.status, kLoggedCharacters) + " " +
                                   firstCharacters(result.message, kLoggedCharacters));
        // A done result carries the revised skill as JSON text in its message. Text that doesn't
        // parse to an object only means that no checklist is shown; the call is answered with the
        // result in either case.
        if (result.status == "done") {
          Result<Json> skill = parseJsonDocument(result.message);
          if (skill.ok() && skill.value().is_object()) showRevised(*live, skill.value());
        }
        call.answer(result.json());
      });
}

}  // namespace

LiveTool reviseSkillTool() {
  return {
      "revise_skill",
      {"Apply the user's answers or corrections to the skill just learned (shown as a checklist).",
       {{"changes", "What the user said, in their words, with enough context to apply it."}}},
      runReviseSkill};
}

}  // namespace orvanel::app
