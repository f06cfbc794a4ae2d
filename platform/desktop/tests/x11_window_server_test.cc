// Screen capture of the X server in a session of its own: the pixels of a window of known
// colour, through shared memory where the server offers it and through XGetImage where it
// does not (the session runner's --no-shared-memory).
#include "platform/desktop/x11/x11_window_server.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/tests/bounded_wait.h"

namespace orvanel::platform::x11 {
namespace {

constexpr int kCapturePatienceMs = 30'000;  // a bound for a broken session, never a wait for work

// A borderless window that the window manager leaves where it is, filled with one colour.
class ColouredWindow {
 public:
  ColouredWindow(int x, int y, unsigned width, unsigned height, unsigned long rgb) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = rgb;  // the 24-bit TrueColor visual of the test server
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~ColouredWindow() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

std::vector<std::uint8_t> pixelAt(const RgbaImage& image, std::int64_t x, std::int64_t y) {
  const auto at = image.pixels.begin() + (y * image.width + x) * 4;
  return std::vector<std::uint8_t>(at, at + 4);
}

TEST(X11ScreenCapture, ReadsWindowPixelsThroughSharedMemoryOrTheCopyingRequest) {
  if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
  const bool sharedMemoryOffered = std::getenv("ORVANEL_TEST_X11_NO_SHARED_MEMORY") == nullptr;
  Result<std::unique_ptr<X11WindowServer>> opened = X11WindowServer::open(std::getenv("DISPLAY"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11WindowServer& server = *opened.value();

  // One window inside the screen, one over its bottom-right corner.
  ColouredWindow inner(40, 50, 30, 20, 0x3366CC);
  ColouredWindow corner(1270, 790, 30, 30, 0x11EE22);
  ASSERT_TRUE(inner.ok() && corner.ok());
  const std::vector<std::uint8_t> blue{0x33, 0x66, 0xCC, 255};
  const std::vector<std::uint8_t> green{0x11, 0xEE, 0x22, 255};
  const std::vector<std::uint8_t> outside{0, 0, 0, 0};

  struct Case {
    std::string name;
    Rect area;
    std::int64_t x, y;  // in the captured image
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"inside the window", Rect{30, 40, 50, 40}, 25, 20, blue},
      {"the window's first pixel", Rect{40, 50, 1, 1}, 0, 0, blue},
      {"the corner window on screen", Rect{1260, 780, 40, 40}, 15, 15, green},
      {"past the screen's corner", Rect{1260, 780, 40, 40}, 25, 25, outside},
      {"left of the screen", Rect{-10, 0, 20, 2}, 5, 1, outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server draws the new windows' backgrounds a moment after they are mapped.
    std::optional<RgbaImage> image;
    within(
        kCapturePatienceMs,
        [&] {
          image = server.capture(c.area);
          return !image || pixelAt(*image, c.x, c.y) == c.expected;
        },
        [] { usleep(50'000); });
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, static_cast<std::int64_t>(c.area.width));
    EXPECT_EQ(image->height, static_cast<std::int64_t>(c.area.height));
    EXPECT_EQ(pixelAt(*image, c.x, c.y), c.expected)
        << "the pixel never took the colour it should show";
    EXPECT_EQ(server.lastCaptureUsedSharedMemory(), sharedMemoryOffered);
  }
}

}  // namespace
}  // namespace orvanel::platform::x11
