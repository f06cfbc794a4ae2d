// The small on-screen values: the housing's rectangles, the hover debounce, timing curves
// and the notch spring.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/draw/animation.h"
#include "app/draw/notch_geometry.h"

namespace orvanel::app::presence {
namespace {

// Checks the small calculations behind the on-screen pieces with plain numbers, without a loop or
// a window. The geometry tests turn screen measurements into rectangles and compare them through
// expectRect; the hover test feeds timed samples to one object, whose answer depends on the
// samples before. The curve, spring and animation tests ask for values at chosen times and compare
// them with results worked out by hand or with bounds.
void expectRect(const draw::Rect& actual, const draw::Rect& expected) {
  EXPECT_DOUBLE_EQ(actual.x, expected.x);
  EXPECT_DOUBLE_EQ(actual.y, expected.y);
  EXPECT_DOUBLE_EQ(actual.width, expected.width);
  EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

// The housing is the gap between the left area's right edge and the right area's left edge. It
// needs a positive inset, both areas, a width above zero and a place inside the screen. A left
// area from -300 to -100 fails because the gap would start at -100; areas ending at 755 and
// starting at 756 leave one point and pass.
TEST(NotchGeometry, FindsTheHousingOnlyBetweenTwoFreeAreas) {
  const draw::Rect screen{0, 0, 1512, 982};
  const draw::Rect left{0, 950, 656, 32}, right{856, 950, 656, 32};
  struct Case {
    const char* name;
    double safeTop;
    std::optional<draw::Rect> left, right;
    bool found;
  };
  const Case cases[] = {
      {"a housing", 32, left, right, true},
      {"no inset", 0, left, right, false},
      {"negative inset", -4, left, right, false},
      {"no left area", 32, std::nullopt, right, false},
      {"no right area", 32, left, std::nullopt, false},
      {"areas touch", 32, draw::Rect{0, 950, 856, 32}, right, false},
      {"areas overlap", 32, draw::Rect{0, 950, 900, 32}, right, false},
      {"left area beyond the screen", 32, draw::Rect{-300, 950, 200, 32}, right, false},
      {"right area beyond the screen", 32, left, draw::Rect{1600, 950, 100, 32}, false},
      {"gap wider than the screen", 32, draw::Rect{-1000, 950, 1000, 32}, draw::Rect{1600, 950, 100, 32}, false},
      {"gap of one point", 32, draw::Rect{0, 950, 755, 32}, draw::Rect{756, 950, 756, 32}, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(draw::NotchGeometry::make(screen, test.safeTop, test.left, test.right).has_value(), test.found);
  }
}

// The closed rectangle is the gap itself. The open one is centred on it, hangs from the screen's
// top and is at least 400 wide, unless the screen is narrower, and at least 62 high. For the gap
// from 656 to 856 the centre is 756, so x is 756 - 200 = 556 and y is 982 - 62 = 920. The 40-point
// housing needs 66, and the 300-point screen limits the width to 300.
TEST(NotchGeometry, OpenRectangleHasItsMinimumSizeAndStaysOnTheScreen) {
  struct Case {
    const char* name;
    draw::Rect screen;
    double left, right, inset;
    draw::Rect closed, open;
  };
  const Case cases[] = {
      {"a 200-point housing", {0, 0, 1512, 982}, 656, 856, 32, {656, 950, 200, 32}, {556, 920, 400, 62}},
      {"a tall housing", {0, 0, 1512, 982}, 656, 856, 40, {656, 942, 200, 40}, {556, 916, 400, 66}},
      {"a wide housing", {0, 0, 1512, 982}, 400, 900, 32, {400, 950, 500, 32}, {400, 920, 500, 62}},
      {"a narrow screen", {0, 0, 300, 600}, 100, 200, 20, {100, 580, 100, 20}, {0, 538, 300, 62}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const double top = test.screen.y + test.screen.height;
    draw::Screen screen;
    screen.frame = test.screen;
    screen.topSafeAreaInset = test.inset;
    // The areas are rebuilt from the gap's edges, so that read has to recover the closed rectangle
    // from the screen alone.
    screen.auxiliaryTopLeftArea = draw::Rect{0, top - test.inset, test.left, test.inset};
    screen.auxiliaryTopRightArea = draw::Rect{test.right, top - test.inset, test.screen.width - test.right, test.inset};
    const std::optional<draw::NotchGeometry> geometry = draw::NotchGeometry::read(screen);
    ASSERT_TRUE(geometry);
    expectRect(geometry->closed, test.closed);
    expectRect(geometry->open, test.open);
    expectRect(geometry->screen, test.screen);
  }
}

TEST(NotchHover, OpensAfterAQuarterSecondInsideAndClosesAfterFourTenthsOutside) {
  struct Sample {
    bool inside;
    double now;
    // Set only on the sample that changes the state; nullopt means no change, also while the
    // pointer simply stays in or out.
    std::optional<bool> decided;
  };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
  };
  // In the first case the inside run starts at 0.0, so 0.2 is too early and 0.3 opens. The outside
  // run starts at 0.5, so 0.8 is too early and 1.0 closes. The case on inexact times guards
  // rounding: in doubles 1.4 - 1.0 falls just short of 0.4, so a bare comparison of that
  // difference with the delay would miss the close.
  const Case cases[] = {
      {"open then close",
       {{true, 0.0, std::nullopt}, {true, 0.1, std::nullopt}, {true, 0.2, std::nullopt}, {true, 0.3, true},
        {true, 0.35, std::nullopt}, {false, 0.5, std::nullopt}, {false, 0.8, std::nullopt}, {false, 1.0, false},
        {false, 1.5, std::nullopt}}},
      {"an inside sample restarts the outside run",
       {{true, 0.0, std::nullopt}, {true, 0.3, true}, {false, 0.5, std::nullopt}, {true, 0.9, std::nullopt},
        {false, 1.0, std::nullopt}, {false, 1.3, std::nullopt}, {false, 1.5, false}}},
      {"an outside sample restarts the inside run",
       {{true, 0.0, std::nullopt}, {false, 0.2, std::nullopt}, {true, 0.3, std::nullopt}, {true, 0.5, std::nullopt},
        {true, 0.55, true}}},
      {"closed stays closed outside", {{false, 0.0, std::nullopt}, {false, 5.0, std::nullopt}}},
      {"open stays open inside",
       {{true, 1.0, std::nullopt}, {true, 1.25, true}, {true, 2.0, std::nullopt}, {true, 9.0, std::nullopt}}},
      {"runs of exactly the delays on inexact times",
       {{true, 0.1, std::nullopt}, {true, 0.35, true}, {false, 1.0, std::nullopt}, {false, 1.4, false}}},
      {"the probe's restarted outside run",
       {{true, 0, std::nullopt}, {true, 0.1, std::nullopt}, {true, 0.2, std::nullopt}, {true, 0.3, true},
        {false, 0.5, std::nullopt}, {false, 0.8, std::nullopt}, {true, 0.9, std::nullopt}, {false, 1.0, std::nullopt},
        {false, 1.3, std::nullopt}, {false, 1.45, false}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // One object for the whole case, as it carries the open state and the start of the current run
    // from sample to sample.
    draw::NotchHover hover;
    for (const Sample& sample : test.samples) {
      SCOPED_TRACE(sample.now);
      EXPECT_EQ(hover.update(sample.inside, sample.now), sample.decided);
    }
  }
}

TEST(TimingCurve, SolvesForTimeAndKeepsTheEnds) {
  // The four numbers are the two inner control points of a cubic curve, x before y. The glide's
  // points mirror each other, 0.65 + 0.35 = 1 and 0 + 1 = 1, which is why it must pass through one
  // half at half time.
  const draw::TimingCurve rise{0.22, 1.0, 0.36, 1.0};
  const draw::TimingCurve glide{0.65, 0, 0.35, 1};
  for (const draw::TimingCurve& curve : {rise, glide, draw::TimingCurve::easeInEaseOut(), draw::TimingCurve::linear()}) {
    EXPECT_DOUBLE_EQ(curve.ease(0), 0);
    EXPECT_DOUBLE_EQ(curve.ease(1), 1);
    double previous = 0;
    for (int i = 1; i <= 100; ++i) {
      const double eased = curve.ease(i / 100.0);
      // The curve must not run backwards; the small slack forgives rounding in the solved values.
      EXPECT_GE(eased, previous - 1e-9);
      previous = eased;
    }
  }
  EXPECT_NEAR(draw::TimingCurve::linear().ease(0.3), 0.3, 1e-9);
  // Symmetric curves pass through their middle.
  EXPECT_NEAR(glide.ease(0.5), 0.5, 1e-6);
  EXPECT_NEAR(draw::TimingCurve::easeInEaseOut().ease(0.5), 0.5, 1e-6);
  // The rise is quick: most of the way after a quarter of the time.
  EXPECT_GT(rise.ease(0.25), 0.7);
}

TEST(Spring, SettlesWithinATenthOfAPercentAfterAboutHalfASecond) {
  const draw::Spring spring;
  const double settle = spring.settlingDuration();
  EXPECT_NEAR(settle, 0.54, 0.02);
  // Sweeps on in steps of a millisecond, because one sample could land on a moment when a swinging
  // spring happens to cross its target.
  for (double t = settle; t < 3; t += 0.001) ASSERT_LE(std::fabs(1 - spring.progress(t)), 0.001) << t;
  // Ten milliseconds earlier the spring is still outside the tolerance, so the settling time can't
  // simply be an overlong guess.
  EXPECT_GT(std::fabs(1 - spring.progress(settle - 0.01)), 0.001);
  EXPECT_DOUBLE_EQ(spring.progress(0), 0);
}

TEST(Animation, ReversingRepeatingAndKeyFramesFollowTheClock) {
  draw::Animation pulse;
  pulse.keyPath = "transform.scale";
  pulse.from = draw::AnimValue::number(1);
  pulse.to = draw::AnimValue::number(0.7);
  pulse.duration = 0.7;
  pulse.autoreverses = true;
  // The way back counts towards the total: 0.7 out and 0.7 back. At 1.05 the pulse is 0.35 into
  // its return, so it has the same 0.85 as at 0.35.
  EXPECT_DOUBLE_EQ(pulse.totalDuration(), 1.4);
  EXPECT_NEAR(pulse.valueAt(0.35, {}).v[0], 0.85, 1e-9);
  EXPECT_NEAR(pulse.valueAt(0.7, {}).v[0], 0.7, 1e-9);
  EXPECT_NEAR(pulse.valueAt(1.05, {}).v[0], 0.85, 1e-9);
  pulse.repeatCount = draw::kForever;
  // Seven whole rounds of 1.4 drop out and leave 0.35, halfway out again.
  EXPECT_NEAR(pulse.valueAt(1.4 * 7 + 0.35, {}).v[0], 0.85, 1e-9);

  draw::Animation frames;
  frames.keyPath = "transform.scale";
  // Without key times the three values spread evenly over 1.8 seconds, so the peak falls at 0.9
  // and 0.45 is halfway up to it, at 1.06.
  frames.values = {draw::AnimValue::number(1), draw::AnimValue::number(1.12), draw::AnimValue::number(1)};
  frames.duration = 1.8;
  EXPECT_NEAR(frames.valueAt(0.9, {}).v[0], 1.12, 1e-9);
  EXPECT_NEAR(frames.valueAt(0.45, {}).v[0], 1.06, 1e-9);

  draw::Animation curve;
  curve.keyPath = "position";
  // Start, control point and end of a quadratic curve. The path is pulled towards (50, 100)
  // without reaching it: at half time y is 0.5 × 100 = 50.
  curve.curve = std::array<double, 6>{0, 0, 50, 100, 100, 0};
  curve.duration = 1;
  const draw::AnimValue middle = curve.valueAt(0.5, {});
  EXPECT_NEAR(middle.v[0], 50, 1e-9);
  EXPECT_NEAR(middle.v[1], 50, 1e-9);
}

}  // namespace
}  // namespace orvanel::app::presence
