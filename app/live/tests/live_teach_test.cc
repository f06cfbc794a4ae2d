// The conversation's teaching flow on fakes: starting and ending a demonstration, the
// learning request and its reply, the reassurance, retries, the raised hand and the answer
// to what the user says while demonstrating.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/live/tests/live_testing.h"

namespace orvanel::app::live_testing {
namespace {

using ::testing::IsEmpty;

constexpr char kLearningText[] = "teachLearning 3 steps, 20 s of video. Reading it back\u2026";

hands::HandsResult reply(const std::string& status, const std::string& message) {
  hands::HandsResult result;
  result.status = status;
  result.message = message;
  result.ms = 7;
  return result;
}

class LiveTeachTest : public LiveTest {
 public:
  // Live, teaching, with every record so far cleared.
  void teachingLive() {
    goLive();
    live_->startTeaching();
    clear();
    teaching_->lines.clear();
  }
  // Stops teaching and runs the stills' completion: the learn request is then pending.
  void stopAndExtract() {
    live_->stopTeaching();
    ASSERT_EQ(teaching_->extractions.size(), 1u);
    auto done = std::move(teaching_->extractions.front());
    teaching_->extractions.pop_front();
    done();
  }
  std::vector<std::string> systemMessages() const {
    return realtime_->callsStartingWith("sendSystemMessage ");
  }
  // Ends the response under way so the next notice goes out.
  void responseDone() { emit(RealtimeEvent::responseDone(false)); }
};

TEST_F(LiveTeachTest, StartsTheRecorderTheModeAndTheFeedInOrder) {
  goLive();
  live_->pause();
  clear();
  live_->startTeaching();
  EXPECT_EQ(take(), (std::vector<std::string>{"state live", "teachStarted"}));
  EXPECT_EQ(teaching_->lines, (std::vector<std::string>{"start", "feed start"}));
  const std::vector<std::string>& calls = realtime_->calls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "deleteItem ctx_now");
  EXPECT_EQ(calls.back(), "setTeaching true");
  EXPECT_FALSE(live_->paused());

  // The recorder's lines reach the feed; a second start does nothing.
  teaching_->onAction("clicked Save");
  teaching_->onMilestone("switched to Mail");
  live_->startTeaching();
  EXPECT_EQ(teaching_->lines,
            (std::vector<std::string>{"start", "feed start", "feed action clicked Save",
                                      "feed milestone switched to Mail"}));
  EXPECT_THAT(take(), IsEmpty());
}

TEST_F(LiveTeachTest, AFailedStartShowsTheRecordersSentenceAndChangesNothingElse) {
  goLive();
  live_->pause();
  clear();
  teaching_->startFailure = "Teaching needs Accessibility permission for Orvanel Corvantis.";
  live_->toggleTeaching();
  EXPECT_EQ(take(),
            (std::vector<std::string>{
                "teachFailed Teaching needs Accessibility permission for Orvanel Corvantis."}));
  EXPECT_TRUE(live_->paused());
  EXPECT_THAT(realtime_->callsStartingWith("setTeaching"), IsEmpty());
  EXPECT_EQ(teaching_->lines, (std::vector<std::string>{"start"}));
}

TEST_F(LiveTeachTest, NothingDoneIsToldAndNotLearned) {
  teachingLive();
  teaching_->summary.actions = 1;
  teaching_->summary.substantive = 0;
  live_->toggleTeaching();
  EXPECT_EQ(take(),
            (std::vector<std::string>{
                "teachFailed I didn't see you do anything, so there's nothing to learn yet."}));
  EXPECT_EQ(systemMessages(),
            (std::vector<std::string>{"sendSystemMessage Teaching ended, but the user didn't do "
                                      "anything. Tell them briefly."}));
  EXPECT_EQ(teaching_->lines, (std::vector<std::string>{"stop", "feed stop"}));
  EXPECT_TRUE(logged("teach discarded: 1 actions, none substantive"));
  EXPECT_EQ(realtime_->callsStartingWith("setTeaching"),
            (std::vector<std::string>{"setTeaching false"}));
  // Stop and cancel with nothing recording do nothing.
  clear();
  live_->stopTeaching();
  live_->cancelTeaching();
  EXPECT_THAT(take(), IsEmpty());
  EXPECT_THAT(realtime_->calls, IsEmpty());
}

TEST_F(LiveTeachTest, LearnsTheRecordingAfterItsStillsAndShowsTheSkill) {
  teachingLive();
  live_->stopTeaching();
  EXPECT_EQ(take(), (std::vector<std::string>{kLearningText}));
  ASSERT_EQ(systemMessages().size(), 1u);
  EXPECT_THAT(
      systemMessages()[0],
      ::testing::StartsWith(
          "sendSystemMessage The user just finished showing you a task (3 steps, 20 seconds)."));
  EXPECT_EQ(live_->learningSession(), "/rec/R1");
  // No learn request before the stills are done.
  EXPECT_EQ(hands_->pending("learn"), nullptr);
  auto done = std::move(teaching_->extractions.front());
  done();
  ASSERT_NE(hands_->pending("learn"), nullptr);
  EXPECT_EQ(hands_->pending("learn")->text, "/rec/R1");

  const std::string skill = scratch_.folder("skills/pay-rent");
  const std::string message = Json{
      {"name", "Pay rent"},
      {"id", "pay-rent"},
      {"folder", skill},
      {"inputs",
       Json::array({Json{{"name", "amount"}}, Json{{"name", "note"}, {"if_not_given", "blank"}}})},
      {"steps", Json::array({"Open the bank", "Pay {amount}"})},
      {"questions", Json::array({"Which account?", "How often?", "To whom?"})},
      {"inferred",
       Json::array({"monthly"})}}.dump();
  responseDone();
  realtime_->calls.clear();
  ASSERT_TRUE(hands_->complete("learn", reply("done", message)));
  EXPECT_EQ(take(),
            (std::vector<std::string>{
                "teachLearned Pay rent | Say \u201cPay rent\u201d with the amount, note to run it.",
                "checklist Pay rent in:amount in:note step:Open the bank step:Pay {amount}",
                "raiseHand Which account?"}));
  EXPECT_EQ(live_->lastSkillId, "pay-rent");
  EXPECT_EQ(live_->raisedQuestion(), "Which account?");
  EXPECT_FALSE(live_->learningSession().has_value());
  EXPECT_EQ(teaching_->lines.back(),
            "archive /rec/R1 " + std::filesystem::canonical(skill).string());
  int skillLists = 0;
  for (const auto& request : hands_->requests) skillLists += request.type == "skills";
  EXPECT_EQ(skillLists, 2);  // at start, and again for the new skill
  ASSERT_EQ(systemMessages().size(), 1u);
  EXPECT_THAT(systemMessages()[0], ::testing::HasSubstr("when they ask for it again (amount)"));
  EXPECT_THAT(
      systemMessages()[0],
      ::testing::EndsWith("Other open questions, one at a time after that: How often? | To whom?. "
                          "Apply the answers with revise_skill."));
  EXPECT_TRUE(logged("learn \u2192 done: "));
}

TEST_F(LiveTeachTest, ArchivesOnlyIntoAFolderInsideTheSkillsFolder) {
  const std::string outside = scratch_.folder("elsewhere");
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"outside", Json{{"name", "X"}, {"folder", outside}}.dump()},
      {"missing", Json{{"name", "X"}, {"folder", scratch_.path() + "/skills/none"}}.dump()},
      {"the skills folder itself",
       Json{{"name", "X"}, {"folder", scratch_.path() + "/skills"}}.dump()},
      {"not JSON", "learned it"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make();
    teachingLive();
    stopAndExtract();
    take();
    ASSERT_TRUE(hands_->complete("learn", reply("done", test.message)));
    for (const std::string& line : teaching_->lines)
      EXPECT_EQ(line.rfind("archive", 0), std::string::npos) << line;
    if (test.name == "not JSON") {
      EXPECT_EQ(take(), (std::vector<std::string>{
                            "teachLearned your task | Say \u201cyour task\u201d to run it.",
                            "checklist your task"}));
    } else {
      EXPECT_TRUE(logged("teach archive skipped: not inside the skills folder: "));
    }
  }
}

TEST_F(LiveTeachTest, TheReassuranceComesOnceAndOnlyWhileTheSameRecordingIsLearned) {
  struct Case {
    std::string name;
    int actions;
    double seconds;
    int delay;
    bool earlyReply;
  };
  const Case cases[] = {
      {"12 actions, 60.0 s", 12, 60.0, 40, false},
      {"13 actions", 13, 10.0, 90, false},
      {"60.5 s", 3, 60.5, 90, false},
      {"an early reply", 12, 60.0, 40, true},
  };
  const std::string reassurance =
      "sendSystemMessage Still writing up the skill from the demonstration. If the user isn't busy "
      "with something "
      "else, reassure them in a few words that it's nearly done. Otherwise say nothing.";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make();
    teachingLive();
    teaching_->summary.actions = test.actions;
    teaching_->summary.seconds = test.seconds;
    stopAndExtract();
    responseDone();
    if (test.earlyReply) {
      ASSERT_TRUE(hands_->complete("learn", reply("failed", "no")));
    }
    responseDone();
    realtime_->calls.clear();
    loop_.advance(seconds(test.delay - 1));
    EXPECT_THAT(systemMessages(), IsEmpty());
    loop_.advance(seconds(1));
    const std::size_t expected = test.earlyReply ? 0u : 1u;
    EXPECT_EQ(systemMessages().size(), expected);
    if (expected == 1u) {
      EXPECT_EQ(systemMessages()[0], reassurance);
    }
    responseDone();
    loop_.advance(seconds(200));
    EXPECT_EQ(systemMessages().size(), expected);
  }
}

TEST_F(LiveTeachTest, AFailedLearningCanBeRetriedOnceWithTheSameRecording) {
  teachingLive();
  stopAndExtract();
  take();
  ASSERT_TRUE(hands_->complete("learn", reply("failed", "The service timed out")));
  EXPECT_EQ(take(), (std::vector<std::string>{"teachFailed The service timed out"}));
  responseDone();
  EXPECT_EQ(systemMessages().back(),
            "sendSystemMessage Learning the demonstration failed: The service timed out. Tell the "
            "user briefly.");

  teaching_->lines.clear();
  live_->retryLearning();
  EXPECT_EQ(take(),
            (std::vector<std::string>{"teachLearning Trying again with the same recording\u2026"}));
  ASSERT_NE(hands_->pending("learn"), nullptr);
  EXPECT_EQ(hands_->pending("learn")->text, "/rec/R1");
  EXPECT_EQ(live_->learningSession(), "/rec/R1");
  EXPECT_THAT(teaching_->lines, IsEmpty());  // no second extraction
  // A second retry without a new failure does nothing.
  live_->retryLearning();
  EXPECT_THAT(take(), IsEmpty());
  int learns = 0;
  for (const auto& request : hands_->requests) learns += request.type == "learn";
  EXPECT_EQ(learns, 2);
}

TEST_F(LiveTeachTest, CancelLowersARaisedHandAndLearnsNothing) {
  teachingLive();
  live_->raiseHand("why?");
  take();
  live_->cancelTeaching();
  EXPECT_EQ(take(), (std::vector<std::string>{"lowerHand", "teachCancelled"}));
  // Thrown away: its screenshots are given up before the stop rather than waited for.
  EXPECT_EQ(teaching_->lines, (std::vector<std::string>{"abandon", "stop", "feed stop"}));
  EXPECT_TRUE(logged("teach cancelled: R1"));
  EXPECT_EQ(hands_->pending("learn"), nullptr);
  EXPECT_THAT(systemMessages(), IsEmpty());
  // Without a raised hand, no lowering.
  teachingLive();
  live_->cancelTeaching();
  EXPECT_EQ(take(), (std::vector<std::string>{"teachCancelled"}));
}

TEST_F(LiveTeachTest, ASentenceWhileTeachingIsNarratedAndAnsweredByItsScore) {
  struct Case {
    std::string name;
    double score;
    bool raised;
    bool responding;
    std::string call;  // "" for none
  };
  const Case cases[] = {
      {"0.3", 0.3, false, false, "silentThink"},
      {"0.8", 0.8, false, false, "createResponse"},
      {"-1 without a question", -1, false, false, ""},
      {"-1 with a question", -1, true, false, "createResponse"},
      {"0.8 while responding", 0.8, false, true, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make();
    teachingLive();
    if (test.raised) live_->raiseHand("which one?");
    if (test.responding) emit(K::kResponseStarted);
    emit(K::kSpeechStarted);
    emit(RealtimeEvent::heard("now I save it", true));
    EXPECT_EQ(teaching_->lines,
              (std::vector<std::string>{"userSpeaking", "narration now I save it"}));
    const FakeLiveHands::Request* asked = hands_->pending("addressing");
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->text, "now I save it");
    EXPECT_EQ(asked->question,
              test.raised ? std::optional<std::string>("which one?") : std::nullopt);
    realtime_->calls.clear();
    ASSERT_TRUE(hands_->completeScore(test.score));
    std::vector<std::string> expected;
    if (!test.call.empty()) expected.push_back(test.call);
    EXPECT_EQ(realtime_->calls, expected);
    EXPECT_EQ(live_->responding(), !test.call.empty() || test.responding);
    char traced[64];
    std::snprintf(traced, sizeof traced, "teaching: addressed %.2f \u00b7 now I save it",
                  test.score);
    EXPECT_TRUE(logged(traced));
  }
  // A score that arrives after teaching ended does nothing.
  make();
  teachingLive();
  emit(RealtimeEvent::heard("hmm", true));
  live_->cancelTeaching();
  realtime_->calls.clear();
  log_.clear();
  ASSERT_TRUE(hands_->completeScore(0.9));
  EXPECT_THAT(realtime_->calls, IsEmpty());
  EXPECT_FALSE(logged("teaching: addressed"));
}

}  // namespace
}  // namespace orvanel::app::live_testing
