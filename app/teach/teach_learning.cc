// The teaching flow's texts and choices.
#include "app/teach/teach_learning.h"

#include <cmath>

#include "base/json.h"
#include "base/json_reader.h"

namespace orvanel::app {
namespace {

std::string wholeSeconds(double seconds) {
  return std::to_string(static_cast<long long>(std::trunc(seconds)));
}

std::vector<std::string> textList(const Json& object, const char* key) {
  std::vector<std::string> texts;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return texts;
  for (const Json& item : *it) {
    if (!item.is_string()) return {};  // a list with anything but texts counts as absent
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::string joined(const std::vector<std::string>& texts, const char* separator) {
  std::string all;
  for (std::size_t i = 0; i < texts.size(); ++i) all += (i == 0 ? "" : separator) + texts[i];
  return all;
}

}  // namespace

bool teachRecordingIsShort(int actions, double seconds) { return actions < 13 && seconds <= 60.0; }

int teachReassuranceDelay(int actions, double seconds) {
  return teachRecordingIsShort(actions, seconds) ? 40 : 90;
}

std::string teachLearningText(int actions, double seconds) {
  return std::to_string(actions) + " steps, " + wholeSeconds(seconds) +
         " s of video. Reading it back\u2026";
}

std::string teachStudyingNotice(int actions, double seconds) {
  const bool isShort = teachRecordingIsShort(actions, seconds);
  return "The user just finished showing you a task (" + std::to_string(actions) + " steps, " +
         wholeSeconds(seconds) + " seconds). " +
         "You're now studying the recording to write it up as a reusable skill, which takes " +
         (isShort ? "about 20 seconds" : "a minute or two") +
         ". Tell them that in one short, natural sentence, e.g. \"Got it, give me " +
         (isShort ? "a few seconds" : "a minute or two") + " to write that up.\"";
}

TeachLearnedSkill teachLearnedSkill(std::string_view message) {
  TeachLearnedSkill skill;
  Result<Json> parsed = parseJsonDocument(message);
  if (!parsed.ok() || !parsed.value().is_object()) return skill;
  const Json& object = parsed.value();
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (const auto name = text("name")) skill.name = *name;
  skill.id = text("id");
  skill.folder = text("folder");
  if (const auto inputs = object.find("inputs"); inputs != object.end() && inputs->is_array()) {
    for (const Json& input : *inputs) {
      if (!input.is_object() || !input.contains("name") || !input["name"].is_string()) continue;
      const Json unless = input.value("if_not_given", Json());
      const bool required = !unless.is_string() || unless.get<std::string>().empty();
      skill.inputs.push_back(TeachSkillInput{input["name"].get<std::string>(), required});
    }
  }
  skill.steps = textList(object, "steps");
  skill.questions = textList(object, "questions");
  skill.inferred = textList(object, "inferred");
  return skill;
}

std::string teachRunHint(const TeachLearnedSkill& skill) {
  if (skill.inputs.empty()) return "Say \u201c" + skill.name + "\u201d to run it.";
  std::vector<std::string> names;
  for (const TeachSkillInput& input : skill.inputs) names.push_back(input.name);
  return "Say \u201c" + skill.name + "\u201d with the " + joined(names, ", ") + " to run it.";
}

std::string teachLearnedNotice(const TeachLearnedSkill& skill) {
  std::vector<std::string> required;
  for (const TeachSkillInput& input : skill.inputs) {
    if (input.required) required.push_back(input.name);
  }
  std::string notice = "You just learned \u201c" + skill.name + "\u201d (" +
                       std::to_string(skill.steps.size()) +
                       " steps; they're on screen as a list). In one or two natural sentences, tell "
                       "the user what it does and what you'll need from them when they ask for it "
                       "again (" +
                       (required.empty() ? std::string("nothing: you'll work out the details yourself")
                                         : joined(required, ", ")) +
                       ")";
  if (!skill.inferred.empty()) {
    notice += ", and the one thing you figured out that matters most (" + joined(skill.inferred, " | ") + ")";
  }
  notice += ". Point them at the list instead of reading the steps out.";
  if (skill.questions.empty()) return notice + " If they correct anything, use revise_skill.";
  const std::vector<std::string> others(skill.questions.begin() + 1, skill.questions.end());
  return notice + " Then ask this, the one thing that's unclear: " + skill.questions.front() +
         ". Other open questions, one at a time after that: " + joined(others, " | ") +
         ". Apply the answers with revise_skill.";
}

TeachReply teachReplyFor(double score, bool questionRaised, bool responding) {
  if (responding) return TeachReply::kNone;
  if (score >= 0.6 || (score < 0 && questionRaised)) return TeachReply::kSpoken;
  if (score >= 0) return TeachReply::kSilentNote;
  return TeachReply::kNone;
}

}  // namespace orvanel::app
