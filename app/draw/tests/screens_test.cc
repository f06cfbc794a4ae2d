// The screens seam: the main screen, hit tests on its frames and change observations that
// end with their handle, also when a handler drops an observation while being notified.
#include "app/draw/fake_screens.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace orvanel::app::draw {
namespace {

TEST(Screens, MainScreenIsTheFirstAndHitTestsIncludeEdges) {
  FakeScreens none;
  EXPECT_FALSE(none.mainScreen());
  EXPECT_FALSE(none.screenContaining({0, 0}));

  FakeScreens screens({plainScreen({0, 0, 1280, 800}, 1), plainScreen({1280, 100, 1920, 1080}, 2)});
  EXPECT_EQ(screens.mainScreen()->number, 1);
  const std::vector<std::pair<Point, std::optional<int>>> cases = {
      {{0, 0}, 1}, {{1280, 800}, 1}, {{1280.5, 100}, 2}, {{3200, 1180}, 2}, {{1300, 50}, std::nullopt}, {{-1, 10}, std::nullopt}};
  for (const auto& [point, number] : cases) {
    const auto found = screens.screenContaining(point);
    EXPECT_EQ(found ? found->number : std::nullopt, number) << point.x << "," << point.y;
  }
}

TEST(Screens, ObservationsLastAsLongAsTheirHandle) {
  FakeScreens screens;
  int first = 0;
  int second = 0;
  std::optional<ScreensObservation> a(screens.observe([&] { ++first; }));
  ScreensObservation b = screens.observe([&] { ++second; });
  screens.setScreens({plainScreen({0, 0, 800, 600})});
  a.reset();
  screens.setScreens({});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
}

TEST(Screens, AHandlerMayDropAnotherObservationAndObservationsMayOutliveTheScreens) {
  auto screens = std::make_unique<FakeScreens>();
  int later = 0;
  std::optional<ScreensObservation> dropped;
  ScreensObservation dropper = screens->observe([&] { dropped.reset(); });
  dropped.emplace(screens->observe([&] { ++later; }));
  screens->setScreens({});
  EXPECT_EQ(later, 0);
  ScreensObservation survivor = screens->observe([] {});
  screens.reset();  // the survivor's end must not touch the gone screens
}

}  // namespace
}  // namespace orvanel::app::draw
