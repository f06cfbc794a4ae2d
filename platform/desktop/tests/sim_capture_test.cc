/*
 * Captures areas of a simulated screen and checks the pixels that come back. A scene text is
 * parsed into a model, the model becomes a desktop, and captureScreen then answers with an RGBA
 * image or with nothing. The pixel checks share one scene with two displays and a gap, so the
 * expected colours follow from its background, its rect and its button's draw effect. The last two
 * tests use small scenes of their own for captures that fail or come back too large.
 */
#include <gtest/gtest.h>

#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::platform::sim {
namespace {

// A scene that does not parse fails the test here, and the empty scene then stands in, so value()
// is not called on an error. EXPECT is used because ASSERT returns without a value and does not
// compile in a function that returns one.
std::unique_ptr<SimDesktop> displaysDesktopFrom(const std::string& scene) {
  Result<SceneModel> model = parseScene(scene, "/s.json");
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  if (!model.ok()) model = parseScene("{}", "/s.json");
  return std::make_unique<SimDesktop>(std::move(model).value());
}

struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

// Rows follow one another without padding, four bytes a pixel: in an image 30 wide, pixel (1, 5)
// starts at byte (5 * 30 + 1) * 4 = 604. The caller keeps x and y inside the image; nothing is
// checked here.
Pixel pixelAt(const RgbaImage& image, std::int64_t x, std::int64_t y) {
  const std::uint8_t* p = image.pixels.data() + (y * image.width + x) * 4;
  return Pixel{p[0], p[1], p[2], p[3]};
}

// Two displays with a gap between them; a red rect drawn across the gap.
const char* kTwoDisplays = R"({
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 10, "height": 10}},
               {"bounds": {"x": 20, "y": 0, "width": 10, "height": 10}}],
  "framebuffer": {"background": "#0000ff",
                  "rects": [{"x": 5, "y": 0, "width": 20, "height": 2, "color": "#ff0000"}]},
  "apps": [{"pid": 7, "name": "Painter", "frontmost": true, "children": [
    {"id": "paint", "role": "AXButton", "actions": ["AXPress"],
     "on": {"AXPress": [{"draw": {"x": 0, "y": 5, "width": 30, "height": 5, "color": "#00ff00"}}]}}]}]
})";

TEST(SimCapture, DrawsLayersOnDisplaysAndLeavesGapsTransparent) {
  auto desktop = displaysDesktopFrom(kTwoDisplays);
  const std::optional<RgbaImage> image = desktop->captureScreen(Rect{0, 0, 30, 10});
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 30);
  ASSERT_EQ(image->height, 10);
  ASSERT_EQ(image->pixels.size(), 30u * 10u * 4u);
  struct Case {
    std::int64_t x, y;
    Pixel expected;
  };
  // The rect covers x 5 to 24 in rows 0 and 1 only, so (22, 1) is red while (25, 5) lies outside
  // it and shows the background.
  const Case cases[] = {
      {1, 5, {0, 0, 255, 255}},    // background on the main display
      {6, 1, {255, 0, 0, 255}},    // the rect over the background
      {15, 1, {0, 0, 0, 0}},       // the gap between displays stays transparent black
      {15, 5, {0, 0, 0, 0}},
      {22, 1, {255, 0, 0, 255}},   // the rect continues on the second display
      {25, 5, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(pixelAt(*image, c.x, c.y), c.expected);
  }
}

TEST(SimCapture, DrawEffectsChangeLaterCaptures) {
  auto desktop = displaysDesktopFrom(kTwoDisplays);
  const Element paint = desktop->elementForId("paint");
  // Captures of one area and of another in turn, before and after the draw: none shows a
  // picture drawn for another area or before the change.
  struct Case {
    const char* name;
    Rect area;
    bool pressFirst;
    std::int64_t x, y;
    Pixel expected;
  };
  // The order matters, as the cases share one desktop: the press in the fourth stays in force for
  // the later ones. The last expects blue at (3, 1) because the green starts at row 5 and the red
  // at x 5.
  const Case cases[] = {
      {"left display", {0, 0, 10, 10}, false, 2, 7, {0, 0, 255, 255}},
      {"left display again", {0, 0, 10, 10}, false, 2, 7, {0, 0, 255, 255}},
      {"right display", {20, 0, 10, 10}, false, 0, 0, {255, 0, 0, 255}},
      {"left display after the draw", {0, 0, 10, 10}, true, 2, 7, {0, 255, 0, 255}},
      {"right display after the draw", {20, 0, 10, 10}, false, 2, 7, {0, 255, 0, 255}},
      {"a narrower left area", {0, 0, 4, 10}, false, 3, 1, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.pressFirst) {
      ASSERT_EQ(desktop->performAction(paint, "AXPress"), kAXErrorSuccess);
    }
    const std::optional<RgbaImage> image = desktop->captureScreen(c.area);
    ASSERT_TRUE(image);
    // A picture kept from the 10 wide capture of the same corner would fail here in the narrower
    // case.
    ASSERT_EQ(image->width, static_cast<std::int64_t>(c.area.width));
    EXPECT_EQ(pixelAt(*image, c.x, c.y), c.expected);
  }
}

TEST(SimCapture, CaptureAreaIsOffsetIntoGlobalPoints) {
  auto desktop = displaysDesktopFrom(kTwoDisplays);
  const std::optional<RgbaImage> image = desktop->captureScreen(Rect{20, 0, 10, 10});
  ASSERT_TRUE(image);
  // Image pixel (0, 0) is global point (20, 0), still inside the red rect; (9, 9) is global (29,
  // 9), plain background.
  EXPECT_EQ(pixelAt(*image, 0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(*image, 9, 9), (Pixel{0, 0, 255, 255}));
}

TEST(SimCapture, FaultsGiveNoImageOrAnOversizedOne) {
  auto none = displaysDesktopFrom(R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 4, "height": 4}}],
                             "capture_fault": "no_image"})");
  EXPECT_FALSE(none->captureScreen(Rect{0, 0, 4, 4}));
  auto oversized = displaysDesktopFrom(R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 4, "height": 4}}],
                                  "capture_fault": "oversized_image"})");
  const std::optional<RgbaImage> image = oversized->captureScreen(Rect{0, 0, 4, 4});
  ASSERT_TRUE(image);
  // The area asked for is only 4 wide, so this width can come only from the fault.
  EXPECT_GT(image->width, 16384);
}

// The scene itself must still parse, as displaysDesktopFrom expects; the absent picture shows only
// as a capture without an image.
TEST(SimCapture, MissingFramebufferPictureGivesNoImage) {
  auto desktop = displaysDesktopFrom(R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 4, "height": 4}}],
                                "framebuffer": {"png": "/nonexistent/screen.png"}})");
  EXPECT_FALSE(desktop->captureScreen(Rect{0, 0, 4, 4}));
}

}  // namespace
}  // namespace orvanel::platform::sim
