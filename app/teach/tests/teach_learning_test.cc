// The teaching flow's texts and choices: short or long recordings, the learned skill read
// from the reply's message, run hints, the learned notice and the answer to speech.
#include "app/teach/teach_learning.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

TEST(TeachLearning, ShortRecordingsAreTwelveActionsAndAMinuteAtMost) {
  struct Case {
    int actions;
    double seconds;
    int reassurance;
    const char* wait;
  };
  // The first row sits on both limits at once, so 12 actions and 60.0 seconds still count as
  // short. Each other row breaks one limit and keeps well within the other, which shows that going
  // over either one is enough to make the recording long.
  const Case cases[] = {
      {12, 60.0, 40, "about 20 seconds"},
      {13, 10.0, 90, "a minute or two"},
      {3, 60.5, 90, "a minute or two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.actions) + " actions, " + std::to_string(c.seconds) + " s");
    EXPECT_EQ(teachReassuranceDelay(c.actions, c.seconds), c.reassurance);
    // Only the wait phrase is looked for here; the wording around it is checked below.
    EXPECT_NE(teachStudyingNotice(c.actions, c.seconds).find(c.wait), std::string::npos);
  }
  // 4.9 seconds reads as 4: the fraction is cut off, not rounded.
  EXPECT_EQ(teachStudyingNotice(3, 4.9),
            "The user just finished showing you a task (3 steps, 4 seconds). You're now studying the "
            "recording to write it up as a reusable skill, which takes about 20 seconds. Tell them "
            "that in one short, natural sentence, e.g. \"Got it, give me a few seconds to write that "
            "up.\"");
  // Both limits are exceeded here. The long wait appears twice in the text, as the estimate and
  // again inside the example sentence, where a short recording has "a few seconds" instead. If
  // "which takes " were absent, find would return npos and substr would throw, failing the test.
  const std::string longer = teachStudyingNotice(13, 61);
  EXPECT_EQ(longer.substr(longer.find("which takes ")),
            "which takes a minute or two. Tell them that in one short, natural sentence, e.g. \"Got it, give me a "
            "minute or two to write that up.\"");
  EXPECT_EQ(teachLearningText(3, 4.9), "3 steps, 4 s of video. Reading it back\u2026");
}

// The adjacent raw strings join into one JSON object. Its three inputs differ on purpose:
// recipient comes out required, cc has "nobody" to fall back on and is optional, and the third has
// an id but no name.
const char* kLearned =
    R"({"name":"Send the report","id":"send-the-report","folder":"/s/send-the-report",)"
    R"("inputs":[{"name":"recipient","if_not_given":""},{"name":"cc","if_not_given":"nobody"},{"id":1}],)"
    R"("steps":["Open the report","Send it"],"questions":["Which address?","Whom to copy?"],)"
    R"("inferred":["the weekly report"]})";

TEST(TeachLearning, TheLearnedSkillComesFromTheMessage) {
  const TeachLearnedSkill skill = teachLearnedSkill(kLearned);
  EXPECT_EQ(skill.name, "Send the report");
  EXPECT_EQ(skill.id, "send-the-report");
  EXPECT_EQ(skill.folder, "/s/send-the-report");
  // An ASSERT, because the checks below index the first two inputs.
  ASSERT_EQ(skill.inputs.size(), 2u) << "an input without a name is skipped";
  EXPECT_TRUE(skill.inputs[0].required);
  EXPECT_FALSE(skill.inputs[1].required);
  EXPECT_EQ(skill.steps.size(), 2u);

  // Messages that give no usable skill: plain text, an array, and an object whose name is a
  // number. That last one also loses its steps, although "a" is a valid string.
  for (const char* message : {"learned", "", "[1]", "{\"name\":5,\"steps\":[\"a\",1]}"}) {
    SCOPED_TRACE(message);
    const TeachLearnedSkill fallback = teachLearnedSkill(message);
    EXPECT_EQ(fallback.name, "your task");
    EXPECT_FALSE(fallback.folder);
    EXPECT_TRUE(fallback.steps.empty());
  }
}

TEST(TeachLearning, HintsAndTheNoticeNameInputsQuestionsAndInferredValues) {
  // Not const, because an input is removed further down.
  TeachLearnedSkill skill = teachLearnedSkill(kLearned);
  EXPECT_EQ(teachRunHint(skill), "Say \u201cSend the report\u201d with the recipient, cc to run it.");
  // Removes cc, the last input. The hint had listed it although it is optional.
  skill.inputs.pop_back();
  EXPECT_EQ(teachRunHint(skill), "Say \u201cSend the report\u201d with the recipient to run it.");
  // The first question is to be asked straight away, and the remaining one is held back for later.
  EXPECT_EQ(teachLearnedNotice(skill),
            "You just learned \u201cSend the report\u201d (2 steps; they're on screen as a list). In "
            "one or two natural sentences, tell the user what it does and what you'll need from them "
            "when they ask for it again (recipient), and the one thing you figured out that matters "
            "most (the weekly report). Point them at the list instead of reading the steps out. Then "
            "ask this, the one thing that's unclear: Which address?. Other open questions, one at a "
            "time after that: Whom to copy?. Apply the answers with revise_skill.");

  // The only input has a fallback, so the notice asks the user for nothing. With no questions or
  // inferred values, those sentences drop out and the closing one speaks of corrections instead.
  const TeachLearnedSkill plain = teachLearnedSkill(
      R"({"name":"Pay rent","inputs":[{"name":"amount","if_not_given":"ask"}],"steps":["a"]})");
  // A name alone is enough for a skill; without inputs the "with the" part disappears.
  EXPECT_EQ(teachRunHint(teachLearnedSkill(R"({"name":"Pay rent"})")),
            "Say \u201cPay rent\u201d to run it.");
  EXPECT_EQ(teachLearnedNotice(plain),
            "You just learned \u201cPay rent\u201d (1 steps; they're on screen as a list). In one or "
            "two natural sentences, tell the user what it does and what you'll need from them when "
            "they ask for it again (nothing: you'll work out the details yourself). Point them at the "
            "list instead of reading the steps out. If they correct anything, use revise_skill.");
}

TEST(TeachLearning, SpeechWhileTeachingIsAnsweredByItsScore) {
  struct Case {
    double score;
    bool questionRaised;
    bool responding;
    TeachReply reply;
  };
  // A score of 0.3 earns a silent note and 0.6 a spoken reply, so the switch lies above 0.3 and no
  // higher than 0.6. Zero still gets a note, while -1 gets nothing unless a question was raised. A
  // response already under way silences even 0.8.
  const Case cases[] = {
      {0.3, false, false, TeachReply::kSilentNote}, {0.8, false, false, TeachReply::kSpoken},
      {0.6, false, false, TeachReply::kSpoken},     {-1, false, false, TeachReply::kNone},
      {-1, true, false, TeachReply::kSpoken},       {0.8, false, true, TeachReply::kNone},
      {0.0, false, false, TeachReply::kSilentNote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.score) + (c.questionRaised ? " raised" : "") +
                 (c.responding ? " responding" : ""));
    EXPECT_EQ(teachReplyFor(c.score, c.questionRaised, c.responding), c.reply);
  }
}

}  // namespace
}  // namespace orvanel::app
