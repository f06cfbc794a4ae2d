/*
 * Runs LivePreview against a recording host and a fake loop, checking which events it consumes,
 * what it asks of the host and how each preview ends. previewVoice() begins a preview, offer()
 * then feeds it realtime events, and the tests compare two lists: ends_ for the completion's
 * result and the host's calls for the order of side effects. The fixture's completion adds its own
 * entry to those calls, which shows whether it ran before or after the state was recomputed.
 * Timeouts are reached by advancing the fake loop.
 */
#include "app/speech/live_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"

namespace orvanel::app {
namespace {

using Kind = RealtimeEvent::Kind;

// A paused conversation that records what the preview asks of it.
class RecordingHost final : public LivePreviewHost {
 public:
  bool paused() const override { return paused_; }
  bool textConversation() const override { return textConversation_; }
  bool responding() const override { return responding_; }
  void setResponding(bool responding) override { responding_ = responding; }
  bool teaching() const override { return teaching_; }
  bool taskRunning() const override { return task_; }
  void enterConnecting() override { calls.push_back("state connecting"); }
  void recomputeState() override { calls.push_back("state paused"); }
  void restartForVoice() override { calls.push_back("restart"); }
  void requestVoicePreview() override { calls.push_back("request preview"); }
  void cancelResponse() override { calls.push_back("cancel"); }

  // These defaults allow a preview; setting any one of the five flags the other way makes it
  // refuse.
  bool paused_ = true;
  bool textConversation_ = false;
  bool responding_ = false;
  bool teaching_ = false;
  bool task_ = false;
  std::vector<std::string> calls;
};

RealtimeEvent audioEvent(std::string bytes) {
  RealtimeEvent event = RealtimeEvent::of(Kind::kAudio);
  event.audio = std::move(bytes);
  return event;
}

class LivePreviewTest : public ::testing::Test {
 protected:
  void preview() {
    flow_.previewVoice([this](std::optional<std::string> audio, const std::string& message) {
      // Joins both arguments into one text: "audio abcd | " for a sample with no message, "none |
      // " and the message for a failure.
      ends_.push_back((audio ? "audio " + *audio : std::string("none")) + " | " + message);
      host_.calls.push_back("completion");
    });
  }

  FakeMainLoop loop_;
  RecordingHost host_;
  // Built from host_ and loop_, so it must be declared after them.
  LivePreview flow_{host_, loop_};
  std::vector<std::string> ends_;
};

TEST_F(LivePreviewTest, CollectsTheSampleAndRecomputesTheStateBeforeTheCompletion) {
  preview();
  EXPECT_TRUE(flow_.offer(RealtimeEvent::of(Kind::kReady)));
  EXPECT_TRUE(host_.responding_);
  EXPECT_TRUE(flow_.offer(RealtimeEvent::of(Kind::kResponseStarted)));
  EXPECT_TRUE(flow_.offer(audioEvent("ab")));
  // Text and tool calls are swallowed during the preview without adding to the result, while heard
  // text and speech starts are left to the conversation.
  EXPECT_TRUE(flow_.offer(RealtimeEvent::withText(Kind::kSay, "hello")));
  EXPECT_TRUE(flow_.offer(RealtimeEvent::of(Kind::kToolCall)));
  EXPECT_FALSE(flow_.offer(RealtimeEvent::withText(Kind::kHeard, "hi")));
  EXPECT_FALSE(flow_.offer(RealtimeEvent::of(Kind::kSpeechStarted)));
  EXPECT_TRUE(flow_.offer(audioEvent("cd")));
  EXPECT_TRUE(flow_.offer(RealtimeEvent::of(Kind::kResponseDone)));
  EXPECT_FALSE(host_.responding_);
  EXPECT_EQ(ends_, std::vector<std::string>{"audio abcd | "});
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"state connecting", "restart", "request preview",
                                                   "state paused", "completion"}));
  EXPECT_FALSE(flow_.waiting());
  EXPECT_EQ(loop_.timerCount(), 0u);
  // Once idle, events are the conversation's own.
  EXPECT_FALSE(flow_.offer(RealtimeEvent::of(Kind::kReady)));
}

TEST_F(LivePreviewTest, EndsWithItsMessageOnEveryFailure) {
  struct Case {
    const char* name;
    Kind kind;
    bool consumed;
    std::string end;
  };
  // Only the finished response is consumed; false lets the conversation handle a dropped or failed
  // connection too.
  const std::vector<Case> cases = {
      {"no audio", Kind::kResponseDone, true, "none | " + LivePreview::kNoAudioText},
      {"dropped", Kind::kDisconnected, false, "none | " + LivePreview::kUnavailableText},
      {"error", Kind::kError, false, "none | " + LivePreview::kUnavailableText},
      {"fatal", Kind::kFatal, false, "none | " + LivePreview::kUnavailableText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ends_.clear();
    // All cases share flow_, so each preview can begin only because the one before ended and reset
    // responding, which would otherwise refuse it.
    preview();
    (void)flow_.offer(RealtimeEvent::of(Kind::kReady));
    EXPECT_EQ(flow_.offer(RealtimeEvent::of(c.kind)), c.consumed);
    EXPECT_EQ(ends_, std::vector<std::string>{c.end});
    EXPECT_FALSE(host_.responding_);
  }
}

TEST_F(LivePreviewTest, RefusesUnlessVoiceIsPausedAndIdle) {
  struct Case {
    const char* name;
    void (*set)(RecordingHost&);
  };
  const std::vector<Case> cases = {
      {"listening", [](RecordingHost& h) { h.paused_ = false; }},
      {"typed exchange", [](RecordingHost& h) { h.textConversation_ = true; }},
      {"responding", [](RecordingHost& h) { h.responding_ = true; }},
      {"teaching", [](RecordingHost& h) { h.teaching_ = true; }},
      {"task", [](RecordingHost& h) { h.task_ = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host per case, so a single flag is the cause of the refusal.
    RecordingHost host;
    c.set(host);
    LivePreview flow(host, loop_);
    std::vector<std::string> messages;
    flow.previewVoice([&](std::optional<std::string> audio, const std::string& message) {
      EXPECT_FALSE(audio);
      messages.push_back(message);
    });
    // The refusal is reported inside previewVoice(), before the loop runs, and nothing is asked of
    // the host.
    EXPECT_EQ(messages, std::vector<std::string>{LivePreview::kRefusedText});
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(flow.waiting());
  }
}

TEST_F(LivePreviewTest, TimesOutAfterTwentyFiveSecondsAndReconnects) {
  preview();
  loop_.advance(std::chrono::milliseconds(24999));
  EXPECT_TRUE(ends_.empty());
  loop_.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ends_, std::vector<std::string>{"none | " + LivePreview::kTimedOutText});
  // No ready event came, so there is no preview request. The second restart comes last, after the
  // completion has been told of the timeout.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"state connecting", "restart", "cancel", "state paused",
                                                   "completion", "restart"}));
  EXPECT_FALSE(host_.responding_);
}

TEST_F(LivePreviewTest, ANewerPreviewOrAPauseEndsTheWaitingOne) {
  preview();
  preview();
  // The displaced preview ends with neither audio nor a message; the single timer below belongs to
  // the newer one.
  EXPECT_EQ(ends_, std::vector<std::string>{"none | "});
  EXPECT_TRUE(flow_.waiting());
  EXPECT_EQ(loop_.timerCount(), 1u);
  flow_.stopForPauseOrResume();
  EXPECT_EQ(ends_, (std::vector<std::string>{"none | ", "none | " + LivePreview::kStoppedText}));
  EXPECT_EQ(host_.calls.back(), "completion");
  EXPECT_EQ(loop_.timerCount(), 0u);
  // Nothing waits: stopping again reports nothing.
  flow_.stopForPauseOrResume();
  EXPECT_EQ(ends_.size(), 2u);
}

TEST_F(LivePreviewTest, ACompletionMayStartTheNextPreview) {
  // The completion begins a new preview while the old one is still ending. One timer and waiting()
  // being true show that the old preview's state was cleared before the completion ran; clearing
  // it afterwards would wipe out the new one.
  flow_.previewVoice([this](std::optional<std::string>, const std::string&) { preview(); });
  (void)flow_.offer(RealtimeEvent::of(Kind::kResponseDone));
  EXPECT_TRUE(flow_.waiting());
  EXPECT_EQ(loop_.timerCount(), 1u);
}

}  // namespace
}  // namespace orvanel::app
