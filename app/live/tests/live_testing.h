// What the conversation's tests share: one Live on the fake loop with fake collaborators,
// a chat store in a scratch folder, and a log of every callback it fires.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/live/fake_live_seams.h"
#include "app/live/live.h"
#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::live_testing {

using K = RealtimeEvent::Kind;

// Notes playback and flushes in one list, so tests can check their order. It keeps the size of a
// chunk, not its content: a two-byte chunk "ab" becomes "play 2".
class RecordingSpeaker final : public ports::SpeechOutputPort {
 public:
  std::vector<std::string> lines;
  void play(const ports::Audio& audio) override {
    lines.push_back("play " + std::to_string(audio.size()));
  }
  void flush() override { lines.push_back("flush"); }
};

// Live, its fakes and the records of everything they do. The chat store is opened once per test,
// while make can replace Live and its fakes several times within one.
class LiveTest : public ::testing::Test {
 public:
  LiveTest() {
    ChatStoreSetup setup;
    setup.directory = scratch_ / "chats";
    // The home folder lies inside the scratch folder too, so the data path is resolved below it
    // and not in the real home of whoever runs the tests.
    setup.data = resolveProgramFolders(Program::kApp, {}, scratch_ / "home").data;
    setup.clock = &chatClock_;
    Result<std::unique_ptr<ChatStore>> opened = ChatStore::open(std::move(setup));
    EXPECT_TRUE(opened.ok());
    chats_ = std::move(opened).value();
    make();
  }

  // Builds a new Live with new fakes and drops the one before. Chats, events_ and log_ carry over,
  // so a test that calls this again has to empty the records itself. Pointers or references into
  // the earlier fakes end with it.
  void make(bool microphoneReady = true) {
    LiveParts parts;
    parts.loop = &loop_;
    parts.chats = chats_.get();
    parts.output = &speaker_;
    // The line arrives as a view, so it is copied into a string to stay valid after the call.
    parts.trace = [this](std::string_view line) { log_.emplace_back(line); };
    auto realtime = std::make_unique<FakeLiveRealtime>();
    // The plain pointer is taken before ownership moves into the parts; afterwards the unique_ptr
    // here is empty. The other fakes follow the same pattern.
    realtime_ = realtime.get();
    auto hands = std::make_unique<FakeLiveHands>();
    hands_ = hands.get();
    auto screen = std::make_unique<FakeScreenReader>();
    screen_ = screen.get();
    auto history = std::make_unique<FakeHistory>();
    history_ = history.get();
    auto teaching = std::make_unique<FakeTeaching>();
    teaching_ = teaching.get();
    parts.realtime = std::move(realtime);
    parts.hands = std::move(hands);
    parts.screen = std::move(screen);
    parts.history = std::move(history);
    parts.teaching = std::move(teaching);
    parts.ownedFolders = {scratch_.folder("data")};
    parts.skillsRoot = scratch_.folder("skills");
    parts.microphoneReady = microphoneReady;
    live_ = Live::create(std::move(parts));
    Live& live = *live_;
    // Callbacks are attached once create has returned, so one fired during creation would not be
    // recorded. Each turns its arguments into one line of text, which lets tests compare order and
    // content together.
    live.onState = [this](ports::LiveState state) {
      record("state " + std::string(ports::liveStateName(state)));
    };
    live.onHeard = [this](const std::string& text) { record("heard " + text); };
    live.onSay = [this](const std::string& text) { record("say " + text); };
    live.onProgress = [this](const std::string& text) { record("progress " + text); };
    live.onTaskQuestion = [this](std::optional<std::string> q) {
      record("taskQuestion " + q.value_or("<none>"));
    };
    live.onResult = [this](const std::string& status, const std::string& message) {
      record("result " + status + " " + message);
    };
    live.onError = [this](const std::string& text) { record("error " + text); };
    live.onFatal = [this](const std::string& problem, const std::string& fix) {
      record("fatal " + problem + " " + fix);
    };
    live.onPointedReady = [this] { record("pointedReady"); };
    live.onRaiseHand = [this](const std::string& q) { record("raiseHand " + q); };
    live.onTeachStarted = [this] { record("teachStarted"); };
    live.onTeachLearning = [this](const std::string& text) { record("teachLearning " + text); };
    live.onTeachLearned = [this](const std::string& name, const std::string& hint) {
      record("teachLearned " + name + " | " + hint);
    };
    live.onTeachFailed = [this](const std::string& text) { record("teachFailed " + text); };
    live.onTeachCancelled = [this] { record("teachCancelled"); };
    live.onLowerHand = [this] { record("lowerHand"); };
    live.onSkillOptions = [this](const Live::SkillOptions& options,
                                 std::function<void(std::size_t)> pick) {
      std::string line = "skillOptions";
      for (const auto& [name, goal] : options) line += " " + name + "/" + goal;
      record(line);
      // Kept so that a test can choose one of the offered options later, as the user would.
      pick_ = std::move(pick);
    };
    live.onChecklist = [this](const LiveChecklist& checklist) {
      std::string line = "checklist " + checklist.name;
      for (const auto& input : checklist.inputs) line += " in:" + input;
      for (const auto& step : checklist.steps) line += " step:" + step;
      record(line);
    };
  }

  void record(std::string line) { events_.push_back(std::move(line)); }
  void emit(const RealtimeEvent& event) { realtime_->emit(event); }
  void emit(K kind) { realtime_->emit(RealtimeEvent::of(kind)); }
  void say(const std::string& text) { emit(RealtimeEvent::withText(K::kSay, text)); }
  void toolCall(const std::string& id, const std::string& name, const std::string& arguments) {
    emit(RealtimeEvent::toolCall(id, name, arguments));
  }

  // Started, connected and resumed, with every record so far cleared.
  void goLive() {
    live_->start();
    realtime_->ready = true;
    emit(K::kReady);
    live_->resume();
    // Work posted to the loop by going live is finished before the records are cleared; otherwise
    // it could surface in the middle of the test.
    loop_.runUntilIdle();
    clear();
  }
  // A spoken request whose final transcript has been written.
  void spoken(const std::string& text) {
    // Speech starts and stops before the final text arrives, the order in which the conversation
    // expects a turn. The start also triggers its side effects, such as a screen capture when
    // sharing is on.
    emit(K::kSpeechStarted);
    emit(K::kSpeechStopped);
    emit(RealtimeEvent::heard(text, true));
  }
  // Empties the records of callbacks, service calls, speaker and log. The lists kept by the hands,
  // screen and history fakes stay, so counts taken from those include what goLive caused.
  void clear() {
    events_.clear();
    realtime_->calls.clear();
    speaker_.lines.clear();
    log_.clear();
  }
  // Returns the events and leaves an empty list behind, so two calls in a row never report the
  // same event twice.
  std::vector<std::string> take() { return std::exchange(events_, {}); }

  // Roles and texts of a thread's messages, "role: text".
  std::vector<std::string> messages(const std::optional<std::string>& id) const {
    std::vector<std::string> lines;
    const std::optional<ChatThread> thread = chats_->thread(id);
    // A missing thread gives an empty list, the same as a thread without messages; tests that care
    // about the difference look at the threads themselves.
    if (!thread) return lines;
    for (const ChatMessage& message : thread->messages)
      lines.push_back(message.role + ": " + message.text);
    return lines;
  }
  std::vector<std::string> toolResults() const {
    return realtime_->callsStartingWith("sendToolResult ");
  }
  // Matches a part of a line, so a test need not repeat the whole trace text.
  bool logged(const std::string& text) const {
    for (const std::string& line : log_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  test_support::TempDirectory scratch_;
  FakeMainLoop loop_;
  // The chats' clock: 800000000 seconds after their epoch, standing still.
  SimulatedClock chatClock_{std::chrono::seconds(1),
                            WallTime(std::chrono::seconds(978307200 + 800000000))};
  std::unique_ptr<ChatStore> chats_;
  RecordingSpeaker speaker_;
  // These five point into objects owned by Live's parts. They are valid until the next make or
  // until live_ is reset.
  FakeLiveRealtime* realtime_ = nullptr;
  FakeLiveHands* hands_ = nullptr;
  FakeScreenReader* screen_ = nullptr;
  FakeHistory* history_ = nullptr;
  FakeTeaching* teaching_ = nullptr;
  // Declared after the loop, the chat store and the speaker, whose addresses it was given: members
  // are destroyed in reverse order, so those three outlive it.
  std::shared_ptr<Live> live_;
  std::vector<std::string> events_;
  std::vector<std::string> log_;
  std::function<void(std::size_t)> pick_;
};

}  // namespace orvanel::app::live_testing
