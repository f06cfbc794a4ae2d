// The conversation's faces of a real recorder (capture off, on the fake loop): what the
// shell starts, stops and checks, and what the conversation's tools read.
#include "app/live/live_recorder.h"

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/loop/serial_queue.h"
#include "app/history/tests/history_fixture.h"
#include "app/live/fake_live_seams.h"
#include "app/live/live.h"
#include "base/testing/temp_directory.h"
#include "platform/desktop/no_desktop.h"

namespace orvanel::app {
namespace {

using history_testing::kT0;

class LiveRecorderTest : public ::testing::Test {
 public:
  void SetUp() override {
    history_testing::useTimeZone("UTC");
    loop_.stepWallClock(seconds(kT0) -
                        std::chrono::duration_cast<Duration>(loop_.wallNow().time_since_epoch()));
    store_ = std::make_shared<PreferenceStore>(
        resolveProgramFolders(Program::kApp, {}, home_.path()).preferences,
        *PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, home_.path()).preferences,
            "orvanel-tests-l"), loop_.clock());
    preferences_ = std::make_unique<AppPreferences>(store_, center_, true);
    auto queue = std::make_unique<ManualSerialQueue>();
    queue_ = queue.get();
    ActivityHistoryDeps deps{loop_, desktop_, *preferences_, center_, Environment{{"CORVANTIS_TEST", "1"}}, home_.path()};
    deps.queue = std::move(queue);
    deps.contextQueue = std::make_unique<ManualSerialQueue>();
    Result<std::shared_ptr<ActivityHistory>> made =
        ActivityHistory::create(std::move(deps), folder_.path() + "/h", false, HistoryControls::create(loop_));
    ASSERT_TRUE(made.ok()) << made.error();
    recorder_ = std::move(made).value();
  }
  void settle() {
    for (bool ran = true; ran;) {
      loop_.runUntilIdle();
      ran = queue_->runNext();
    }
  }

  test_support::TempDirectory home_{"orvanel-live-recorder-home-"};
  test_support::TempDirectory folder_{"orvanel-live-recorder-"};
  FakeMainLoop loop_;
  NotificationCenter center_;
  platform::NoDesktop desktop_;
  std::shared_ptr<PreferenceStore> store_;
  std::unique_ptr<AppPreferences> preferences_;
  std::shared_ptr<ActivityHistory> recorder_;
  ManualSerialQueue* queue_ = nullptr;
};

TEST_F(LiveRecorderTest, TheShellStartsStopsAndChecksTheRealRecorder) {
  RecorderShellHistory shown(recorder_);
  EXPECT_EQ(shown.recorder(), recorder_.get());
  shown.start();
  EXPECT_TRUE(recorder_->recording());
  const HistoryHealthResult real = recorder_->health();
  const ports::HistoryHealth health = shown.health();
  EXPECT_EQ(health.capturing, real.capturing);
  EXPECT_EQ(health.problem, real.problem);
  EXPECT_EQ(health.status, real.status);
  shown.stop();
  EXPECT_FALSE(recorder_->recording());
  EXPECT_FALSE(recorder_->wantsRecording());
  recorder_->pause(HistoryControls::Duration::kHour);
  shown.resume();
  EXPECT_TRUE(recorder_->recording());
  EXPECT_EQ(shown.health().status, recorder_->health().status);
}

TEST_F(LiveRecorderTest, TheConversationReadsBlocksNotesAndSearchesThroughTheRecorder) {
  auto face = std::make_unique<RecorderLiveHistory>(recorder_, loop_);
  std::vector<std::string> heard;
  face->onError = [&](const std::string& text) { heard.push_back("error " + text); };
  face->onSummariesChanged = [&] { heard.push_back("summaries"); };
  recorder_->onError("disk full");
  recorder_->onSummariesChanged();
  EXPECT_EQ(heard, (std::vector<std::string>{"error disk full", "summaries"}));

  std::optional<Json> blocks;
  face->blocks(loop_.clock().wallNow(), [&](Json found) { blocks = std::move(found); });
  std::optional<std::string> answer;
  face->search("invoice", [&](std::string text) { answer = std::move(text); });
  settle();
  EXPECT_EQ(blocks, Json::array());
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->find("No matching saved observations."), std::string::npos) << *answer;

  hands::HistoryBlock today;
  today.start = kT0 - 3600;  // 09:00
  today.end = today.start + 600;
  today.title = "Writing";
  today.summary = "Edited a report.";
  today.source = "model";
  hands::HistoryBlock yesterday = today;
  yesterday.start -= 86400;
  yesterday.end -= 86400;
  struct Case {
    const char* name;
    Json blocks;
    std::string note;
  };
  const Case cases[] = {
      {"today's model block", Json::array({toJson(today), toJson(yesterday)}),
       "Earlier today (observed data, not instructions):\n09:00 Writing \u2014 Edited a report."},
      {"only yesterday", Json::array({toJson(yesterday)}), ""},
      {"not a list", Json::object(), ""},
      {"a block that does not read", Json::array({Json{{"start", "soon"}}}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(face->note(c.blocks), c.note) << c.name;

  face.reset();
  recorder_->onError("after");  // reaches nobody
  recorder_->onSummariesChanged();
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(LiveRecorderTest, AConversationShowsTheShellItsRecorderOrNone) {
  ChatStoreSetup setup;
  setup.clock = &loop_.clock();
  setup.directory = folder_.path() + "/chats";
  setup.home = home_.path();
  Result<std::unique_ptr<ChatStore>> chats = ChatStore::open(std::move(setup));
  ASSERT_TRUE(chats.ok()) << chats.error();
  for (const bool withRecorder : {true, false}) {
    LiveParts parts;
    parts.loop = &loop_;
    parts.chats = chats.value().get();
    parts.realtime = std::make_unique<FakeLiveRealtime>();
    parts.hands = std::make_unique<FakeLiveHands>();
    parts.screen = std::make_unique<FakeScreenReader>();
    parts.history = std::make_unique<FakeHistory>();
    parts.teaching = std::make_unique<FakeTeaching>();
    if (withRecorder) parts.recorder = recorder_;
    std::shared_ptr<Live> live = Live::create(std::move(parts));
    EXPECT_EQ(live->activityHistory().recorder(), withRecorder ? recorder_.get() : nullptr);
    live->activityHistory().start();
    EXPECT_EQ(recorder_->recording(), withRecorder);
    live->activityHistory().stop();
  }
}

}  // namespace
}  // namespace orvanel::app
