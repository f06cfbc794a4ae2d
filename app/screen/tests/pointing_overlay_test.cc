/*
 * Checks how the overlay turns one stroke into a path for each screen and when it calls its
 * presenter, then reads a rendered PNG back to find the stroke in it. Screen frames are either
 * passed in or asked of the presenter, and they hold from the first show until hide.
 * RecordingPresenter logs show, draw and remove as short strings, so one comparison covers both
 * the order of the calls and their sizes.
 */
#include "app/screen/pointing_overlay.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "app/screen/overlay_drawing.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::screen {
namespace {

// Records what the overlay asks of its presenter.
class RecordingPresenter final : public OverlayPresenter {
 public:
  // Not logged, so the overlay may read the frames without adding to calls.
  std::vector<Rect> screenFrames() override { return screens; }
  void showPanels(const std::vector<Rect>& frames) override {
    calls.push_back("show " + std::to_string(frames.size()));
  }
  void drawPath(std::size_t index, const std::vector<Point>& path) override {
    calls.push_back("draw " + std::to_string(index) + " " + std::to_string(path.size()));
  }
  void removePanels() override { calls.push_back("remove"); }
  std::vector<Rect> screens;
  std::vector<std::string> calls;
};

void expectPath(const std::vector<Point>& got, const std::vector<Point>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].x, want[i].x);
    EXPECT_DOUBLE_EQ(got[i].y, want[i].y);
  }
}

TEST(PointingOverlay, DrawsEachPanelInItsOwnFlippedCoordinates) {
  PointingOverlay overlay(false, std::vector<Rect>{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}});
  overlay.show({{100, 100}, {1500, 100}});
  EXPECT_EQ(overlay.mainTop(), 900);
  ASSERT_EQ(overlay.paths().size(), 2u);
  // The flip gives y = 900 - 100 = 800, then each panel subtracts its own origin: x = 100 becomes
  // 100 - 1440 = -1340 on the second. Points outside a panel stay in its path.
  expectPath(overlay.paths()[0], {{100, 800}, {1500, 800}});
  expectPath(overlay.paths()[1], {{-1340, 800}, {60, 800}});
}

TEST(PointingOverlay, KeepsPanelsUntilHiddenAndPresentsOnlyWhenAsked) {
  RecordingPresenter presenter;
  presenter.screens = {{0, 0, 1440, 900}};
  PointingOverlay overlay(true, std::nullopt, &presenter);
  overlay.show({{1, 1}});
  overlay.show({{1, 1}, {2, 2}});
  // An empty stroke clears the drawing but keeps the panel: it logs "draw 0 0", not "remove".
  overlay.show({});
  EXPECT_EQ(overlay.paths()[0].size(), 0u);
  overlay.hide();
  EXPECT_TRUE(overlay.frames().empty());
  EXPECT_EQ(overlay.mainTop(), 900);
  // The frames are read anew only because hide dropped the old ones; mainTop kept 900 until this
  // show.
  presenter.screens = {{0, 0, 800, 600}, {800, 0, 800, 600}};
  overlay.show({{1, 1}});
  EXPECT_EQ(overlay.mainTop(), 600);
  EXPECT_EQ(presenter.calls,
            (std::vector<std::string>{"show 1", "draw 0 1", "draw 0 2", "draw 0 0", "remove",
                                      "show 2", "draw 0 1", "draw 1 1"}));

  RecordingPresenter silent;
  silent.screens = presenter.screens;
  PointingOverlay hidden(false, std::nullopt, &silent);
  hidden.show({{1, 1}});
  EXPECT_EQ(hidden.paths().size(), 2u);
  EXPECT_TRUE(silent.calls.empty());

  // An empty list of frames is not the same as nullopt: the overlay does not fall back on the
  // presenter's two screens and stays without panels.
  PointingOverlay none(true, std::vector<Rect>{}, &presenter);
  presenter.calls.clear();
  none.show({{1, 1}});
  EXPECT_TRUE(none.frames().empty());
  EXPECT_EQ(none.mainTop(), 0);
  EXPECT_TRUE(presenter.calls.empty());
}

TEST(OverlayDrawing, ShowsTheGradientOnlyWhereTheStrokeIs) {
  test_support::TempDirectory dir;
  const std::string path = dir.path() + "/panel.png";
  ASSERT_TRUE(writePanelPng(path, 1440, 900, {{100, 800}, {300, 800}}));
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  // On failure cairo returns a surface in an error state, not null, so the status has to be
  // checked before the pixels are read.
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 1440);
  // Cairo stores a 32-bit pixel as one native-endian word with alpha in the top byte, then red,
  // green and blue. Rows are stride bytes apart, which need not follow from the width alone.
  const auto pixel = [&](int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(image);
    return *reinterpret_cast<const std::uint32_t*>(
        data + y * cairo_image_surface_get_stride(image) + x * 4);
  };
  // Panel y counts from the bottom and image rows from the top, so the stroke at y = 800 lies on
  // row 900 - 800 = 100.
  const std::uint32_t on = pixel(200, 100);
  EXPECT_EQ(on >> 24, 255u);
  EXPECT_GT(on & 0xff, (on >> 16) & 0xff);  // blue above red
  EXPECT_EQ(pixel(200, 300) >> 24, 0u);
  cairo_surface_destroy(image);
}

}  // namespace
}  // namespace orvanel::app::screen
