#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/surfaces/work/store_work_history.h"
#include "app/history/tests/history_fixture.h"

namespace orvanel::app::surfaces {
namespace {

using history_testing::entry;
using history_testing::kT0;

class StoreWorkHistoryTest : public history_testing::HistoryTest {
 protected:
  std::optional<std::optional<std::vector<WorkDay>>> read(StoreWorkHistory& history, double from, double to) {
    std::optional<std::optional<std::vector<WorkDay>>> answer;
    history.workDays(from, to, [&answer](std::optional<std::vector<WorkDay>> days) { answer = std::move(days); });
    loop.runUntilIdle();
    return answer;
  }
  FakeMainLoop loop;
  std::vector<std::string> traced;
};

TEST_F(StoreWorkHistoryTest, DaysComeFromTheStoredSegments) {
  ASSERT_TRUE(store_->open().ok());
  // Ten observations of one document, 30 s apart: one segment of 270 s, opened lazily.
  for (int i = 0; i < 10; ++i) append(entry(kT0 + 30 * i, "Editor", "Report", "line " + std::to_string(i)));
  bool opened = false;
  StoreWorkHistory history(
      loop, [&] { opened = true; return store_.get(); }, [] { return true; }, [] { return std::string("Recording"); },
      {});
  EXPECT_FALSE(opened);
  const double day = kT0 - 10 * 3600;  // midnight UTC
  const auto answer = read(history, day, day + 2 * 86400);
  ASSERT_TRUE(answer && *answer);
  const std::vector<WorkDay>& days = **answer;
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].start, day);
  EXPECT_EQ(days[0].seconds, 270);
  ASSERT_EQ(days[0].tasks.size(), 1u);
  EXPECT_EQ(days[0].tasks[0].app, "Editor");
  EXPECT_EQ(days[1].start, day + 86400);
  EXPECT_EQ(days[1].seconds, 0);
  EXPECT_TRUE(history.recording());
}

TEST_F(StoreWorkHistoryTest, AnUnreadableStoreAnswersNoneAndIsTraced) {
  StoreWorkHistory history(
      loop, [] { return static_cast<HistoryStore*>(nullptr); }, {}, {},
      [this](std::string_view line) { traced.emplace_back(line); });
  const auto answer = read(history, kT0, kT0 + 86400);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  EXPECT_EQ(traced, (std::vector<std::string>{"History storage unavailable: History database unavailable"}));
  EXPECT_EQ(history.recordingStatus(), "Paused");
}

TEST_F(StoreWorkHistoryTest, NoAnswerAfterTheHistoryIsGone) {
  bool answered = false;
  {
    StoreWorkHistory history(loop, [this] { return store_.get(); }, {}, {}, {});
    history.workDays(kT0, kT0 + 86400, [&answered](std::optional<std::vector<WorkDay>>) { answered = true; });
  }
  loop.runUntilIdle();
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace orvanel::app::surfaces
