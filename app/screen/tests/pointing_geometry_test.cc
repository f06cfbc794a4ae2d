/*
 * Checks the arithmetic that turns a stroke's points into a padded rectangle, crops it to one
 * display, flips a point's y axis and prints a rectangle as text. Tables pair inputs with wanted
 * results, and a trace names the row that failed. bounds and localCrop answer with an optional, so
 * expectRect compares empty answers as well as filled ones.
 */
#include "app/screen/pointing_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvanel::app::screen {
namespace {

using namespace PointingGeometry;

// A has_value mismatch leaves this helper before got is dereferenced, but the calling test still
// goes on to its next case.
void expectRect(const std::optional<Rect>& got, std::optional<Rect> want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  EXPECT_DOUBLE_EQ(got->x, want->x);
  EXPECT_DOUBLE_EQ(got->y, want->y);
  EXPECT_DOUBLE_EQ(got->width, want->width);
  EXPECT_DOUBLE_EQ(got->height, want->height);
}

// The default margin is 12 on every side: (10, 20) and (30, 60) span 20 by 40, which becomes 44 by
// 64 starting at (-2, 8). One non-finite coordinate voids the whole result.
TEST(PointingGeometry, BoundsGrowTheStrokeAndRefuseBadPoints) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const struct {
    const char* name;
    std::vector<Point> points;
    std::optional<Rect> want;
  } cases[] = {
      {"two points", {{10, 20}, {30, 60}}, Rect{-2, 8, 44, 64}},
      {"one point", {{5, 5}}, Rect{-7, -7, 24, 24}},
      {"no point", {}, std::nullopt},
      {"infinite x", {{10, 20}, {inf, 3}}, std::nullopt},
      {"nan y", {{1, nan}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(bounds(c.points), c.want);
  }
  expectRect(bounds({{0, 0}, {10, 10}}, 0), Rect{0, 0, 10, 10});
}

TEST(PointingGeometry, LocalCropIsThePartOnTheDisplayInItsOwnCoordinates) {
  const Rect main{0, 0, 1440, 900};
  const Rect second{1440, 0, 1920, 1080};
  // In the row across the edge, x runs from 1400 to 1500 and the display starts at 1440, so 60
  // units remain, at local x 1440 - 1440 = 0.
  const struct {
    const char* name;
    Rect rect;
    Rect display;
    std::optional<Rect> want;
  } cases[] = {
      {"inside the main display", {100, 100, 50, 50}, main, Rect{100, 100, 50, 50}},
      {"off the second display", {100, 100, 50, 50}, second, std::nullopt},
      {"across the edge", {1400, 100, 100, 50}, second, Rect{0, 100, 60, 50}},
      {"touching the edge only", {1390, 100, 50, 50}, second, std::nullopt},
      {"empty rectangle", {200, 200, 0, 10}, main, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(localCrop(c.rect, c.display), c.want);
  }
}

TEST(PointingGeometry, CocoaFlipsAroundTheMainTop) {
  const Point flipped = cocoa({10, 100}, 900);
  EXPECT_EQ(flipped.x, 10);
  EXPECT_EQ(flipped.y, 800);
}

TEST(PointingGeometry, RectTextRoundsHalvesAwayFromZero) {
  // Negative halves tell the rounding rules apart: -2.5 must print as -3, where rounding halves up
  // would give -2.
  const struct {
    Rect rect;
    const char* want;
  } cases[] = {
      {{100, 100, 3000, 1500}, "x=100, y=100, width=3000, height=1500"},
      {{0.5, -0.5, 10.4, 10.6}, "x=1, y=-1, width=10, height=11"},
      {{-2.5, 2.5, 0, 0}, "x=-3, y=3, width=0, height=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(rectText(c.rect), c.want);
  }
}

}  // namespace
}  // namespace orvanel::app::screen
