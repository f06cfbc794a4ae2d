// Frame pacing, names, the picture-change test and the still plan read from the log.
#include "app/teach/teach_frame_rules.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

TEST(TeachFrameRules, FramesAfterActionsComeAtLeastOnePointTwoSecondsApart) {
  struct Case {
    const char* name;
    double requested;
    std::optional<double> sinceLastFrame;
    double delay;
  };
  const Case cases[] = {
      {"the first frame of a recording", 0.0, std::nullopt, 0.0},
      {"a click 0.2 s after a frame", 0.8, 0.2, 1.0},
      {"long after the last frame", 0.8, 5.0, 0.8},
      {"typing just after a frame", 0.6, 0.0, 1.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(teachFrameDelay(c.requested, c.sinceLastFrame), c.delay);
  }
  // Clicks at 0.0 and 0.5 s after a frame at 0: the second request replaces the first and
  // the one frame comes 0.8 s after it, at 1.3 s.
  EXPECT_DOUBLE_EQ(0.5 + teachFrameDelay(0.8, 0.5), 1.3);
}

TEST(TeachFrameRules, NamesAndTheChangeTest) {
  EXPECT_EQ(teachFrameName(1), "frames/001.png");
  EXPECT_EQ(teachFrameName(600), "frames/600.png");
  EXPECT_EQ(teachFrameName(1000), "frames/1000.png");
  EXPECT_EQ(teachStillName(1), "frames/v0001.jpg");
  std::vector<std::uint8_t> base(96 * 60, 100);
  std::vector<std::uint8_t> moved = base;
  moved[42] = 112;
  EXPECT_TRUE(teachSignaturesMatch(base, moved)) << "12 is within the tolerance";
  moved[42] = 113;
  EXPECT_FALSE(teachSignaturesMatch(base, moved));
  moved[42] = 87;
  EXPECT_FALSE(teachSignaturesMatch(base, moved));
  EXPECT_FALSE(teachSignaturesMatch(base, std::vector<std::uint8_t>(10, 100)));
}

TEST(TeachFrameRules, TheLogGivesActionTimesAndEachSegmentsFirstStart) {
  const TeachLogTimes times = teachLogTimes(
      "{\"kind\":\"note\",\"t\":1.0,\"text\":\"teaching started\"}\n"
      "not json\n"
      "\n"
      "[1,2]\n"
      "{\"kind\":\"video_started\",\"segment\":\"screen-001.mp4\",\"t\":10.5}\n"
      "{\"kind\":\"click\",\"t\":11.25}\n"
      "{\"kind\":\"type\",\"t\":\"late\"}\n"
      "{\"kind\":\"video_started\",\"segment\":\"screen-001.mp4\",\"t\":99}\n"
      "{\"kind\":\"video_started\",\"segment\":\"screen-002.mp4\",\"t\":\"x\"}\n"
      "{\"kind\":\"video_started\",\"segment\":\"screen-002.mp4\",\"t\":20}\n"
      "{\"kind\":\"app\",\"app\":\"Mail\",\"t\":12}\n"
      "{\"kind\":\"narration\",\"t\":13}");
  EXPECT_EQ(times.actions, (std::vector<double>{11.25, 12}));
  ASSERT_EQ(times.segmentStarts.size(), 2u);
  EXPECT_EQ(times.segmentStarts.at("screen-001.mp4"), 10.5);
  EXPECT_EQ(times.segmentStarts.at("screen-002.mp4"), std::nullopt)
      << "a segment whose first start has no number is skipped, not looked up further";
}

TEST(TeachFrameRules, StillsComeEverySecondAndJustAfterEachAction) {
  struct Case {
    const char* name;
    double duration;
    std::vector<double> actions;  // times relative to t0 = 100
    std::set<std::int64_t> wanted;
    std::set<std::int64_t> kept;  // action offsets, kept whatever the picture does
  };
  const Case cases[] = {
      {"an action 0.13 s before the start gives 0.7", 2.5, {99.87}, {0, 7, 10, 20}, {7}},
      {"an action 0.9 s before the start gives none", 2.5, {99.1}, {0, 10, 20}, {-1}},
      {"an action at a whole second merges with it", 2.5, {100.2}, {0, 10, 20}, {10}},
      {"an offset past the end is not wanted", 2.0, {101.5}, {0, 10}, {23}},
      {"no duration, no stills", 0.0, {100}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TeachStillPlan plan = teachStillPlan(c.duration, 100, c.actions);
    EXPECT_EQ(plan.wantedTenths, c.wanted);
    EXPECT_EQ(plan.actionTenths, c.kept);
  }
}

}  // namespace
}  // namespace orvanel::app
