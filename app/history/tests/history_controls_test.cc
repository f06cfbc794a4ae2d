// Pausing, the erase confirmation, the status text and the health verdict of the history.
#include "app/history/history_controls.h"

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "app/history/tests/history_fixture.h"
#include "base/simulated_clock.h"

namespace orvanel::app {
namespace {

using history_testing::useTimeZone;

// Controls on a simulated clock and a timer list the test fires by hand.
struct ManualControls {
  SimulatedClock clock{std::chrono::seconds(1), WallTime{}};
  // Moves the clock's wall time forward to `time`, in seconds since 1970.
  void at(double time) {
    clock.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(time - wallSeconds(clock))));
  }
  struct Armed {
    double delay;
    std::function<void()> action;
    bool cancelled = false;
  };
  std::vector<std::shared_ptr<Armed>> timers;
  int resumes = 0;
  int changes = 0;
  std::shared_ptr<HistoryControls> controls = HistoryControls::create(
      clock,
      [this](double delay, std::function<void()> action) -> HistoryControls::Cancel {
        auto armed = std::make_shared<Armed>(Armed{delay, std::move(action)});
        timers.push_back(armed);
        return [armed] { armed->cancelled = true; };
      });
  ManualControls() {
    controls->onResume = [this] { ++resumes; };
    controls->onChange = [this] { ++changes; };
  }
  void fire(std::size_t index) {
    if (!timers[index]->cancelled) timers[index]->action();
  }
};

// Local 2026-03-02 in UTC.
constexpr double kMidnight = 1772409600;

TEST(HistoryControls, PauseEndsAndStatusReads) {
  useTimeZone("UTC");
  struct Case {
    const char* name;
    double at;
    HistoryControls::Duration duration;
    double end;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"quarter hour", kMidnight + 10 * 3600, HistoryControls::Duration::kQuarterHour, kMidnight + 10 * 3600 + 900,
       "Paused until 10:15"},
      {"hour", kMidnight + 10 * 3600, HistoryControls::Duration::kHour, kMidnight + 11 * 3600, "Paused until 11:00"},
      {"tomorrow at 23:59", kMidnight + 86400 - 60, HistoryControls::Duration::kTomorrow, kMidnight + 86400,
       "Paused until 00:00"},
      {"tomorrow at 00:01", kMidnight + 60, HistoryControls::Duration::kTomorrow, kMidnight + 86400,
       "Paused until 00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualControls m;
    m.at(c.at);
    EXPECT_EQ(m.controls->status(true), "Recording");
    EXPECT_EQ(m.controls->status(false), "Paused");
    m.controls->pause(c.duration);
    EXPECT_EQ(m.controls->pausedUntil(), c.end);
    EXPECT_EQ(m.controls->status(false), c.status);
    ASSERT_EQ(m.timers.size(), 1u);
    EXPECT_DOUBLE_EQ(m.timers[0]->delay, c.end - c.at);
    EXPECT_EQ(m.changes, 1);
    m.at(c.end);
    m.fire(0);
    EXPECT_EQ(m.controls->pausedUntil(), std::nullopt);
    EXPECT_EQ(m.resumes, 1);
    EXPECT_EQ(m.changes, 2);
  }
}

TEST(HistoryControls, TomorrowOnADayWithoutMidnightStartsAtItsFirstMoment) {
  // Santiago skipped 2022-09-11 00:00-01:00.
  useTimeZone("America/Santiago");
  ManualControls m;
  m.at(1662868200);  // 2022-09-10 23:50 local
  m.controls->pause(HistoryControls::Duration::kTomorrow);
  EXPECT_EQ(m.controls->pausedUntil(), 1662868800);  // 01:00 local, the first existing moment
  EXPECT_EQ(m.controls->status(false), "Paused until 01:00");
  useTimeZone("UTC");
}

TEST(HistoryControls, PauseOverPauseAndEarlyTimers) {
  useTimeZone("UTC");
  ManualControls m;
  m.at(1000);
  m.controls->pause(HistoryControls::Duration::kQuarterHour);
  m.controls->pause(HistoryControls::Duration::kHour);
  EXPECT_TRUE(m.timers[0]->cancelled);
  EXPECT_EQ(m.controls->pausedUntil(), 4600);
  // A stale timer of the first pause does nothing, even if it still runs.
  m.at(1900);
  m.timers[0]->action();
  EXPECT_EQ(m.resumes, 0);
  EXPECT_EQ(m.controls->pausedUntil(), 4600);
  // Firing early re-arms for the rest instead of resuming.
  m.at(4000);
  m.fire(1);
  EXPECT_EQ(m.resumes, 0);
  ASSERT_EQ(m.timers.size(), 3u);
  EXPECT_DOUBLE_EQ(m.timers[2]->delay, 600);
  m.at(4600);
  m.fire(2);
  EXPECT_EQ(m.resumes, 1);
  EXPECT_EQ(m.controls->pausedUntil(), std::nullopt);
}

TEST(HistoryControls, ResumeWithoutPauseCallsBothAndDestructionCancels) {
  ManualControls m;
  m.controls->resume();
  EXPECT_EQ(m.resumes, 1);
  EXPECT_EQ(m.changes, 1);
  m.controls->pause(HistoryControls::Duration::kHour);
  auto armed = m.timers.back();
  m.controls.reset();
  EXPECT_TRUE(armed->cancelled);
}

TEST(HistoryControls, LoopTimerEndsThePause) {
  useTimeZone("UTC");
  FakeMainLoop loop;
  auto controls = HistoryControls::create(loop);
  int resumes = 0;
  controls->onResume = [&] { ++resumes; };
  controls->pause(HistoryControls::Duration::kQuarterHour);
  loop.advance(seconds(899));
  EXPECT_EQ(resumes, 0);
  loop.advance(seconds(1));
  EXPECT_EQ(resumes, 1);
  // A dropped controls object leaves no timer behind.
  controls->pause(HistoryControls::Duration::kHour);
  controls.reset();
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(HistoryControls, ConfirmEraseArmsThenReturnsTheFixedRange) {
  ManualControls m;
  m.at(5000);
  EXPECT_EQ(m.controls->confirmErase(), std::nullopt);
  EXPECT_EQ(m.controls->eraseRange(), (HistoryControls::Range{4100, 5000}));
  m.at(9000);  // confirming much later erases the same 15 minutes
  EXPECT_EQ(m.controls->confirmErase(), (HistoryControls::Range{4100, 5000}));
  EXPECT_EQ(m.controls->eraseRange(), std::nullopt);
  EXPECT_EQ(m.controls->confirmErase(), std::nullopt);
  m.controls->cancelErase();
  EXPECT_EQ(m.controls->eraseRange(), std::nullopt);
}

TEST(HistoryHealth, FirstRuleThatApplies) {
  struct Case {
    const char* name;
    bool recording, awake, screen, accessibility;
    std::optional<double> lastWrite;
    HistoryHealthResult result;
  };
  const double now = 10000;
  const HistoryHealthResult stale{false, HistoryHealth::kStaleProblem, "Not capturing"};
  const std::vector<Case> cases = {
      {"permission wins over everything", false, false, false, false, now - 1,
       {false, HistoryHealth::kPermissionProblem, "Not capturing"}},
      {"accessibility missing", true, true, true, false, now - 1,
       {false, HistoryHealth::kPermissionProblem, "Not capturing"}},
      {"not recording", false, true, true, true, now - 1, {false, std::nullopt, "Paused until 10:15"}},
      {"asleep", true, false, true, true, now - 1, {false, std::nullopt, "Waiting for screen to wake"}},
      {"fresh write", true, true, true, true, now - 299, {true, std::nullopt, "Capturing"}},
      {"no write yet", true, true, true, true, std::nullopt, stale},
      {"300 s old", true, true, true, true, now - 300, stale},
      {"in the future", true, true, true, true, now + 1, stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HistoryHealth::check(c.recording, c.awake, c.screen, c.accessibility, c.lastWrite, now,
                                   "Paused until 10:15"),
              c.result);
  }
}

}  // namespace
}  // namespace orvanel::app
