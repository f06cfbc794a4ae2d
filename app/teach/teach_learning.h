// The teaching flow's words and choices apart from the conversation's machinery: what a
// finished demonstration is told as, the skill the action service learned (from its reply's
// message), the run hint and the notice that tell the model what to say, and how a
// sentence said while teaching is answered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::app {

inline constexpr const char* kTeachNothingDone =
    "I didn't see you do anything, so there's nothing to learn yet.";
inline constexpr const char* kTeachNothingDoneNotice =
    "Teaching ended, but the user didn't do anything. Tell them briefly.";
inline constexpr const char* kTeachReassurance =
    "Still writing up the skill from the demonstration. If the user isn't busy with something "
    "else, reassure them in a few words that it's nearly done. Otherwise say nothing.";

// A recording is short below 13 actions and at most 60.0 s.
bool teachRecordingIsShort(int actions, double seconds);
// Seconds until the reassurance: 40 for a short recording, else 90.
int teachReassuranceDelay(int actions, double seconds);
// "3 steps, 4 s of video. Reading it back…" for the card.
std::string teachLearningText(int actions, double seconds);
// The system notice that the recording is being studied.
std::string teachStudyingNotice(int actions, double seconds);

struct TeachSkillInput {
  std::string name;
  bool required = true;  // its "if_not_given" is absent or empty
};

// The learned skill as the reply's message gives it; a message that is not a JSON object
// counts as an empty object, and members of another type count as absent.
struct TeachLearnedSkill {
  std::string name = "your task";
  std::optional<std::string> id;
  std::optional<std::string> folder;
  std::vector<TeachSkillInput> inputs;
  std::vector<std::string> steps;
  std::vector<std::string> questions;
  std::vector<std::string> inferred;
};
TeachLearnedSkill teachLearnedSkill(std::string_view message);

// "Say “N” to run it." or "Say “N” with the a, b to run it."
std::string teachRunHint(const TeachLearnedSkill& skill);
// The system notice that tells the model what it learned and what to ask.
std::string teachLearnedNotice(const TeachLearnedSkill& skill);

// How a sentence said while teaching is answered, by its addressing score.
enum class TeachReply { kNone, kSpoken, kSilentNote };
TeachReply teachReplyFor(double score, bool questionRaised, bool responding);

}  // namespace orvanel::app
