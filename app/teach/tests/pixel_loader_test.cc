// The busy indicator on the fake loop: its counter, its layout, its animations with and
// without reduced motion, and its colours in both appearances.
#include "app/teach/pixel_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <string>

#include "app/core/loop/fake_main_loop.h"

namespace orvanel::app {
namespace {

// Ten points per character; one line is 15.1 points high.
class TenPointMeasurer final : public TextMeasurer {
 public:
  double width(const std::string& text, const TextStyle&) const override {
    // Counts bytes, which equal characters only for plain ASCII such as the texts here.
    return 10.0 * text.size();
  }
  double height(const std::string&, const TextStyle&, double) const override { return 15.1; }
};

class LoaderTest : public testing::Test {
 protected:
  // The loader is built on this loop's clock, so the loop has to be declared before it.
  FakeMainLoop loop;
  TenPointMeasurer measurer;
  PixelLoader loader{loop.clock()};

  void wait(double s) {
    // Rounded to the nearest tick, since a plain cast would truncate and could land just short of
    // a decimal like 59.96.
    loop.advance(std::chrono::round<Duration>(std::chrono::duration<double>(s)));
  }
};

TEST_F(LoaderTest, CounterTicksInTenthsThenMinutes) {
  // Tenths are cut, not rounded, so 59.96 stays at 59.9s and the minute appears only at 60. There
  // is no hour: 3601 s is 60m 1.0s.
  const struct {
    double at;  // seconds after the start
    const char* text;
  } cases[] = {{0, "0.0s"},        {0.05, "0.0s"},   {0.3, "0.3s"},
               {5.05, "5.0s"},     {59.96, "59.9s"}, {60, "1m 0.0s"},
               {60.04, "1m 0.0s"}, {125, "2m 5.0s"}, {3601, "60m 1.0s"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    // A fresh loop and loader for each case, so that the times don't add up.
    FakeMainLoop caseLoop;
    PixelLoader counter(caseLoop.clock());
    counter.start(measurer, "x");
    caseLoop.advance(std::chrono::round<Duration>(std::chrono::duration<double>(c.at)));
    EXPECT_EQ(counter.counterText(), c.text);
  }
}

TEST_F(LoaderTest, CounterFormatIgnoresTheNumericLocale) {
  // Copied, because a later setlocale may overwrite the string it returned.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  bool switched = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name)) {
      switched = true;
      break;
    }
  }
  EXPECT_EQ(PixelLoader::counterText(5), "5.0s");
  // The formatter by itself rounds to a tenth but picks the minutes form from the unrounded value,
  // so 59.96 reads 60.0s here, where a running counter shows 59.9s.
  EXPECT_EQ(PixelLoader::counterText(59.96), "60.0s");
  EXPECT_EQ(PixelLoader::counterText(125), "2m 5.0s");
  // The locale belongs to the whole process, so it goes back before the skip can leave the test.
  std::setlocale(LC_NUMERIC, previous.c_str());
  if (!switched) GTEST_SKIP() << "no comma locale installed";
}

TEST_F(LoaderTest, LaysTheCounterOutAfterTheText) {
  loader.start(measurer, "Writing up your skill");  // 21 characters
  // 21 characters at 10 points are 210, and 2 more are added. The counter's 247 is the text's x of
  // 25, this 212 and a gap of 10.
  EXPECT_EQ(loader.textWidth(), 212);
  EXPECT_EQ(loader.counterFrame().x, 247);
  EXPECT_EQ(loader.counterFrame().y, 3);
  EXPECT_EQ(loader.counterFrame().width, 80);
  EXPECT_EQ(loader.counterFrame().height, 16);
  EXPECT_EQ(loader.contentWidth(), 305);
  EXPECT_EQ(loader.textFrame().x, 25);
  EXPECT_EQ(loader.textFrame().height, 18);
  // Both frames have their middle at 11: 2 + 9 for the text, 3 + 8 for the counter.
  EXPECT_EQ(loader.textFrame().y, 2);

  // Stopped and started with a longer text: the counter moves as far as the width grows.
  loader.stop();
  loader.start(measurer, "Writing up your skill again");
  EXPECT_EQ(loader.counterFrame().x, 307);
  EXPECT_EQ(loader.contentWidth(), 365);
}

TEST_F(LoaderTest, RunningPulsesEveryPixelAndSweepsTheBand) {
  loader.start(measurer, "busy");
  for (const auto& keys : loader.cellAnimationKeys())
    EXPECT_EQ(keys, std::vector<std::string>{"pulse"});
  EXPECT_EQ(loader.shimmerAnimationKeys(), std::vector<std::string>{"shimmer"});
  ASSERT_EQ(loader.cellAnimationKeys().size(), 9u);

  // The middle-left pixel starts at once, the far corners 0.27 s later.
  wait(0.1);
  EXPECT_GT(loader.cellOpacity(3), 0.2);
  // At 0.1 s these two are still inside their delay and show the resting opacity.
  EXPECT_EQ(loader.cellOpacity(2), 0.15);
  EXPECT_EQ(loader.cellOpacity(8), 0.15);
  const double early = loader.cellOpacity(3);
  wait(0.65);  // one period later the pulse is where it was
  EXPECT_NEAR(loader.cellOpacity(3), early, 1e-9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_GE(loader.cellOpacity(i), 0.15);
    EXPECT_LE(loader.cellOpacity(i), 1.0);
  }

  // Half a sweep (0.7 s of 1.4 s) puts the band half-way; the sweep repeats.
  FakeMainLoop sweepLoop;
  PixelLoader sweep(sweepLoop.clock());
  sweep.start(measurer, "busy");
  sweepLoop.advance(std::chrono::milliseconds(700));
  const auto stops = sweep.shimmerLocations();
  EXPECT_NEAR(stops[0], 0.35, 1e-9);
  EXPECT_NEAR(stops[1], 0.5, 1e-9);
  EXPECT_NEAR(stops[2], 0.65, 1e-9);
  // One whole period more, 2.1 s in all or one and a half sweeps, brings the band back to the
  // middle.
  sweepLoop.advance(std::chrono::milliseconds(1400));
  EXPECT_NEAR(sweep.shimmerLocations()[1], 0.5, 1e-9);

  // Stopping removes every animation and keeps the last count.
  wait(1);
  loader.stop();
  for (const auto& keys : loader.cellAnimationKeys()) EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(loader.shimmerAnimationKeys().empty());
  EXPECT_EQ(loader.cellOpacity(3), 0.15);
  // Taken at 1.75 s; the 3 s after the stop must not change it.
  const std::string count = loader.counterText();
  wait(3);
  EXPECT_EQ(loader.counterText(), count);
  EXPECT_FALSE(loader.running());
}

TEST_F(LoaderTest, ReducedMotionLaysOutAndCountsButDoesNotAnimate) {
  loader.setReduceMotion(true);
  loader.start(measurer, "Writing up your skill");
  wait(5.05);
  EXPECT_EQ(loader.counterText(), "5.0s");
  EXPECT_EQ(loader.contentWidth(), 305);
  EXPECT_TRUE(loader.running());
  for (const auto& keys : loader.cellAnimationKeys()) EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(loader.shimmerAnimationKeys().empty());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(loader.cellOpacity(i), 0.15);
  // Without the animation the band rests at its starting place.
  EXPECT_EQ(loader.shimmerLocations(), PixelLoader::kShimmerFrom);
}

TEST_F(LoaderTest, AppearanceChangesRecolourAtOnceWhileRunning) {
  loader.start(measurer, "busy");
  EXPECT_EQ(loader.cellColor(), (draw::Color{0, 0, 0, 0.85}));
  EXPECT_EQ(loader.shimmerColors()[0], (draw::Color{0, 0, 0, 0.26}));
  wait(0.5);
  // No restart in between: the colours must change while the shimmer animation stays in place.
  loader.setDark(true);
  EXPECT_EQ(loader.cellColor(), (draw::Color{1, 1, 1, 0.85}));
  EXPECT_EQ(loader.shimmerColors()[0], (draw::Color{1, 1, 1, 0.25}));
  EXPECT_EQ(loader.shimmerColors()[1], (draw::Color{1, 1, 1, 0.85}));
  EXPECT_EQ(loader.shimmerAnimationKeys(), std::vector<std::string>{"shimmer"});
  loader.setDark(false);
  EXPECT_EQ(loader.cellColor(), (draw::Color{0, 0, 0, 0.85}));
}

TEST_F(LoaderTest, TextScaleComesFromTheWindowElseTheScreenElseTwo) {
  // The window's 1.0 and the screen's 3.0 differ from each other and from 2.0, so each result
  // shows which source was used.
  loader.start(measurer, "a", 22, 1.0, 3.0);
  EXPECT_EQ(loader.textScale(), 1.0);
  loader.start(measurer, "a", 22, std::nullopt, 3.0);
  EXPECT_EQ(loader.textScale(), 3.0);
  loader.start(measurer, "a", 22, std::nullopt, std::nullopt);
  EXPECT_EQ(loader.textScale(), 2.0);
}

}  // namespace
}  // namespace orvanel::app
