// The capture timing rule of the activity history.
#include "app/history/history_capture_policy.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

using Event = HistoryCapturePolicy::Event;

std::vector<std::uint8_t> thumb(std::size_t differing, std::size_t length = HistoryCapturePolicy::kThumbnailBytes) {
  std::vector<std::uint8_t> bytes(length, 0);
  for (std::size_t i = 0; i < differing && i < length; ++i) bytes[i] = 1;
  return bytes;
}

TEST(HistoryCapturePolicy, FirstPollIsDueAtOnceThenWaitsForFinish) {
  HistoryCapturePolicy policy(100);
  EXPECT_EQ(policy.deadline(), 100);
  EXPECT_TRUE(policy.poll(100));
  EXPECT_FALSE(policy.poll(100));
  EXPECT_FALSE(policy.poll(200));  // in flight, whatever the time
  EXPECT_EQ(policy.deadline(), std::nullopt);
  policy.finished();
  EXPECT_EQ(policy.deadline(), 130);  // the heartbeat after the capture began
  EXPECT_FALSE(policy.poll(129.9));
  EXPECT_TRUE(policy.poll(130));
}

TEST(HistoryCapturePolicy, EventsSchedulePolls) {
  struct Case {
    const char* name;
    std::vector<std::pair<Event, double>> events;  // after a capture began at 0
    bool finishAt;                                 // finish the capture before asking
    std::optional<double> deadline;
    double pollAt;
    bool due;
  };
  const std::vector<Case> cases = {
      {"click in flight: no deadline", {{Event::kClick, 0.2}}, false, std::nullopt, 5, false},
      {"click, finished: a second after the capture", {{Event::kClick, 0.2}}, true, 1.0, 1.0, true},
      {"click, not yet a second", {{Event::kClick, 0.2}}, true, 1.0, 0.9, false},
      {"typing in flight still settles", {{Event::kTyping, 0.2}}, false, 0.2 + 1.5, 0.2 + 1.5, false},
      {"app event is pending", {{Event::kApp, 3}}, true, 1.0, 3, true},
      {"window event is pending", {{Event::kWindow, 3}}, true, 1.0, 3, true},
      {"scroll settles after 0.8 s", {{Event::kScroll, 5}, {Event::kScroll, 5.5}}, true, 5.5 + 0.8, 5.5 + 0.8, true},
      {"scroll not settled", {{Event::kScroll, 5}, {Event::kScroll, 5.5}}, true, 5.5 + 0.8, 6.2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryCapturePolicy policy(0);
    ASSERT_TRUE(policy.poll(0));
    for (const auto& [event, at] : c.events) policy.event(event, at);
    if (c.finishAt) policy.finished();
    EXPECT_EQ(policy.deadline(), c.deadline);
    EXPECT_EQ(policy.poll(c.pollAt), c.due);
  }
}

TEST(HistoryCapturePolicy, TenKeystrokesMakeOneChangeAfterTheLast) {
  HistoryCapturePolicy policy(0);
  ASSERT_TRUE(policy.poll(0));
  policy.finished();
  for (int i = 0; i < 10; ++i) policy.event(Event::kTyping, 2 + 0.5 * i);
  // The last key at 6.5: settled at 8.0, not before.
  EXPECT_EQ(policy.deadline(), 8.0);
  EXPECT_FALSE(policy.poll(7.9));
  EXPECT_TRUE(policy.poll(8.0));
  policy.finished();
  EXPECT_FALSE(policy.pending());
  EXPECT_EQ(policy.deadline(), 38.0);
}

TEST(HistoryCapturePolicy, EqualCandidatesKeepTheFirst) {
  HistoryCapturePolicy policy(0);
  ASSERT_TRUE(policy.poll(0));
  policy.finished();
  policy.event(Event::kTyping, 28.5);  // typing due at 30, the heartbeat also at 30
  EXPECT_EQ(policy.deadline(), 30.0);
}

TEST(HistoryCapturePolicy, VisualChangeNeedsMoreThanOneTwentieth) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> thumbnails;
    bool pending;
  };
  const std::vector<Case> cases = {
      {"first only sets the baseline", {thumb(2560)}, false},
      {"128 differing bytes", {thumb(0), thumb(128)}, false},
      {"129 differing bytes", {thumb(0), thumb(129)}, true},
      {"another length is ignored", {thumb(0), thumb(2000, 2559), thumb(0)}, false},
      {"another length keeps the baseline", {thumb(0), thumb(0, 100), thumb(129)}, true},
      {"the new one becomes the baseline", {thumb(0), thumb(100), thumb(200)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryCapturePolicy policy(0);
    ASSERT_TRUE(policy.poll(0));
    policy.finished();
    for (const auto& t : c.thumbnails) policy.visual(t);
    EXPECT_EQ(policy.pending(), c.pending);
  }
}

TEST(HistoryCapturePolicy, AppAndWindowEventsResetTheBaseline) {
  for (Event event : {Event::kApp, Event::kWindow}) {
    HistoryCapturePolicy policy(0);
    ASSERT_TRUE(policy.poll(0));
    policy.finished();
    policy.visual(thumb(0));
    policy.event(event, 1);
    ASSERT_TRUE(policy.poll(2));
    policy.finished();
    policy.visual(thumb(2560));  // a new baseline, not a change
    EXPECT_FALSE(policy.pending());
  }
}

TEST(HistoryCapturePolicy, SuspendIgnoresEverything) {
  HistoryCapturePolicy policy(0);
  ASSERT_TRUE(policy.poll(0));
  policy.event(Event::kTyping, 0.1);
  policy.suspend();
  EXPECT_FALSE(policy.awake());
  EXPECT_TRUE(policy.inFlight());  // kept
  policy.finished();
  policy.event(Event::kClick, 1);
  policy.visual(thumb(0));
  policy.visual(thumb(2560));
  EXPECT_FALSE(policy.pending());
  EXPECT_EQ(policy.deadline(), std::nullopt);
  EXPECT_FALSE(policy.poll(100));
  EXPECT_EQ(policy.lastCapture(), 0);
}

}  // namespace
}  // namespace orvanel::app
