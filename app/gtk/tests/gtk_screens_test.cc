// GDK's monitors as the app's screens: the main monitor comes first and fixes the origin at
// its bottom-left corner, y grows upwards, and the conversion back for windows is exact.
#include "app/gtk/gtk_screens.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanel::app::gtk {
namespace {

bool same(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(GtkScreens, MonitorsBecomeScreensWithTheMainOneFirst) {
  // A 1920x1080 secondary on the left, the 1280x800 primary to its right with its top 100
  // pixels lower, and a 24-pixel top panel on the primary.
  const std::vector<MonitorArea> monitors = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, false},
      {{1920, 100, 1280, 800}, {1920, 124, 1280, 776}, true},
  };
  const auto screens = screensFromMonitors(monitors);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(same(screens[0].frame, {0, 0, 1280, 800}));
  EXPECT_TRUE(same(screens[0].visibleFrame, {0, 0, 1280, 776}));
  EXPECT_EQ(screens[0].number, 2);
  EXPECT_EQ(screens[0].topSafeAreaInset, 0);
  EXPECT_FALSE(screens[0].auxiliaryTopLeftArea);
  // The secondary reaches 100 points above the main screen's top and 180 below its bottom.
  EXPECT_TRUE(same(screens[1].frame, {-1920, -180, 1920, 1080}));
  EXPECT_EQ(screens[1].number, 1);
}

TEST(GtkScreens, WithoutAPrimaryTheFirstMonitorIsMainAndNoMonitorsNoScreens) {
  EXPECT_TRUE(screensFromMonitors({}).empty());
  const auto screens = screensFromMonitors({{{0, 0, 800, 600}, {0, 0, 800, 600}, false},
                                            {{800, 0, 800, 600}, {800, 0, 800, 600}, false}});
  EXPECT_EQ(screens[0].number, 1);
  EXPECT_TRUE(same(screens[1].frame, {800, 0, 800, 600}));
}

TEST(GtkScreens, ConversionRoundTripsRectanglesAndPoints) {
  const ScreenSpace space({1920, 100, 1280, 800});
  const Rect window{2000, 130, 420, 560};
  const Rect app = space.fromToolkit(window);
  EXPECT_TRUE(same(app, {80, 210, 420, 560}));
  EXPECT_TRUE(same(space.toToolkit(app), window));
  const Point pointer = space.fromToolkit(Point{1920, 100});
  EXPECT_EQ(pointer.x, 0);
  EXPECT_EQ(pointer.y, 800);
  const Point back = space.toToolkit(pointer);
  EXPECT_EQ(back.x, 1920);
  EXPECT_EQ(back.y, 100);
}

}  // namespace
}  // namespace orvanel::app::gtk
