// The screen video's sizes, segment names, restart limit, preview throttle and events.
#include "app/teach/teach_video_rules.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

TEST(TeachVideoRules, PixelSizesAreThePointsTimesTheScreensFactorMadeEven) {
  struct Case {
    const char* name;
    platform::Rect points;
    std::optional<double> scale;
    TeachPixelSize size;
  };
  const Case cases[] = {
      {"1512 × 982 at factor 2", {0, 0, 1512, 982}, 2.0, {3024, 1964}},
      {"an odd width loses its last pixel", {0, 0, 1441, 901}, 1.0, {1440, 900}},
      {"the fraction is dropped before", {0, 0, 640.75, 400.5}, 1.5, {960, 600}},
      {"no matching screen counts as factor 2", {0, 0, 641, 401}, std::nullopt, {1282, 802}},
      {"the teaching scene's display", {0, 0, 641, 401}, 1.0, {640, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(teachVideoPixelSize(c.points, c.scale), c.size);
  }
}

TEST(TeachVideoRules, FiveInterruptionsReopenAndTheSixthDoesNot) {
  TeachVideoRestarts restarts;
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(restarts.interrupted()) << i;
  EXPECT_FALSE(restarts.interrupted());
  EXPECT_FALSE(restarts.interrupted());
  // Refused interruptions count too: five that reopened and two that did not.
  EXPECT_EQ(restarts.failures(), 7);
}

// Without an earlier preview one is due at once. Otherwise the gap decides: 0.32 s is short of a
// third of a second, 0.34 s is past it.
TEST(TeachVideoRules, PreviewsComeAtMostOncePerThirdOfASecond) {
  EXPECT_TRUE(teachPreviewDue(10.0, std::nullopt));
  EXPECT_FALSE(teachPreviewDue(10.2, 10.0));
  EXPECT_FALSE(teachPreviewDue(10.32, 10.0));
  EXPECT_TRUE(teachPreviewDue(10.34, 10.0));
}

TEST(TeachVideoRules, NamesAndEvents) {
  // The number is padded with zeros to three digits.
  EXPECT_EQ(teachSegmentName(1), "screen-001.mp4");
  EXPECT_EQ(teachSegmentName(12), "screen-012.mp4");
  // Whole objects are compared, so an extra or missing key fails as well.
  EXPECT_EQ(teachVideoEvent("screen-001.mp4", {640, 400}),
            (Json{{"kind", "video"}, {"segment", "screen-001.mp4"}, {"fps", 5}, {"width", 640},
                  {"height", 400}}));
  // The event carries no time of its own, although the stills read a `t` from this line in the
  // log.
  EXPECT_EQ(teachVideoStartedEvent("screen-002.mp4"),
            (Json{{"kind", "video_started"}, {"segment", "screen-002.mp4"}}));
  EXPECT_EQ(teachVideoInterruptedNote("the display went away")["text"],
            "video interrupted (the display went away); new segment");
}

}  // namespace
}  // namespace orvanel::app
