// Screen capture of the X server in a session of its own: the pixels of a window of known
// colour, through shared memory where the server offers it and through XGetImage where it
// does not (the session runner's --no-shared-memory); the same pixels as the server's image
// read one by one, at and past the screen's edges; and one shared segment for a run of
// frames.
#include "platform/desktop/x11/x11_window_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/x11/x11_pixel_channels.h"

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

// What a capture of `area` must hold on a screen of one monitor, read pixel by pixel with
// XGetPixel from the server's own image; transparent black off the screen.
RgbaImage readOneByOne(Display* display, const Rect& area) {
  const long screenWidth = DisplayWidth(display, DefaultScreen(display));
  const long screenHeight = DisplayHeight(display, DefaultScreen(display));
  RgbaImage picture;
  picture.width = static_cast<std::int64_t>(area.width);
  picture.height = static_cast<std::int64_t>(area.height);
  picture.pixels.assign(static_cast<std::size_t>(picture.width * picture.height * 4), 0);
  const long x0 = static_cast<long>(area.x);
  const long y0 = static_cast<long>(area.y);
  const long left = std::max(0L, x0);
  const long top = std::max(0L, y0);
  const long right = std::min(screenWidth, x0 + picture.width);
  const long bottom = std::min(screenHeight, y0 + picture.height);
  XImage* image = XGetImage(display, DefaultRootWindow(display), static_cast<int>(left),
                            static_cast<int>(top), static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  const PixelChannels channels(image->red_mask, image->green_mask, image->blue_mask);
  for (long y = top; y < bottom; ++y) {
    for (long x = left; x < right; ++x) {
      std::uint8_t* out = &picture.pixels[static_cast<std::size_t>(((y - y0) * picture.width + (x - x0)) * 4)];
      channels.rgb(XGetPixel(image, static_cast<int>(x - left), static_cast<int>(y - top)), out);
      out[3] = 255;
    }
  }
  XDestroyImage(image);
  return picture;
}

TEST(X11ScreenCapture, GivesTheServersPixelsAtAndPastTheScreensEdges) {
  if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
  Result<std::unique_ptr<X11WindowServer>> opened = X11WindowServer::open(std::getenv("DISPLAY"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11WindowServer& server = *opened.value();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  const int bitsPerPixel = [&] {
    XImage* probe = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    const int bits = probe != nullptr ? probe->bits_per_pixel : 0;
    if (probe != nullptr) XDestroyImage(probe);
    return bits;
  }();
  RecordProperty("bits_per_pixel", bitsPerPixel);

  // Colours in every corner, so that each edge's pixels differ from their neighbours.
  ColouredWindow topLeft(0, 0, 12, 9, 0x123456);
  ColouredWindow topRight(width - 12, 0, 12, 9, 0xA0B0C0);
  ColouredWindow bottomLeft(0, height - 9, 12, 9, 0xF00F0F);
  ColouredWindow bottomRight(width - 12, height - 9, 12, 9, 0x0FF0F0);
  ASSERT_TRUE(topLeft.ok() && topRight.ok() && bottomLeft.ok() && bottomRight.ok());

  struct Case {
    std::string name;
    Rect area;
  };
  const double w = width;
  const double h = height;
  const Case cases[] = {
      {"inside the screen", Rect{100, 100, 64, 48}},
      {"the top-left corner", Rect{0, 0, 30, 20}},
      {"ending at the bottom-right corner", Rect{w - 40, h - 30, 40, 30}},
      {"past the bottom-right corner", Rect{w - 20, h - 15, 50, 40}},
      {"past the top-left corner", Rect{-15, -10, 40, 30}},
      {"wider than the screen", Rect{-5, h - 12, w + 10, 12}},
      {"the whole screen", Rect{0, 0, w, h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RgbaImage> captured;
    RgbaImage expected;
    // The server draws the new windows a moment after they are mapped.
    within(
        kCapturePatienceMs,
        [&] {
          captured = server.capture(c.area);
          expected = readOneByOne(display, c.area);
          return !captured || captured->pixels == expected.pixels;
        },
        [] { usleep(50'000); });
    ASSERT_TRUE(captured.has_value());
    ASSERT_EQ(captured->width, expected.width);
    ASSERT_EQ(captured->height, expected.height);
    const auto differs =
        std::mismatch(captured->pixels.begin(), captured->pixels.end(), expected.pixels.begin());
    EXPECT_TRUE(differs.first == captured->pixels.end())
        << "first different pixel at index "
        << (differs.first - captured->pixels.begin()) / 4;
  }
  XCloseDisplay(display);
}

// The ids of the shared-memory segments this process made that still exist.
std::vector<long> ownSegments() {
  std::vector<long> ids;
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key = 0, id = 0, creator = 0;
    std::string permissions, size;
    if (fields >> key >> id >> permissions >> size >> creator && creator == getpid()) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(X11ScreenCapture, KeepsOneSharedSegmentForFramesOfOneSize) {
  if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
  const bool sharedMemoryOffered = std::getenv("ORVANEL_TEST_X11_NO_SHARED_MEMORY") == nullptr;
  const std::size_t kept = sharedMemoryOffered ? 1 : 0;
  // Segments other parts of this process hold stay out of the count.
  const std::vector<long> before = ownSegments();
  const auto added = [&] {
    std::vector<long> now = ownSegments();
    std::vector<long> fresh;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(fresh));
    return fresh;
  };
  {
    Result<std::unique_ptr<X11WindowServer>> opened = X11WindowServer::open(std::getenv("DISPLAY"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    X11WindowServer& server = *opened.value();
    std::vector<long> first;
    for (int frame = 0; frame < 50; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      ASSERT_TRUE(server.capture(Rect{0, 0, 640, 400}).has_value());
      EXPECT_EQ(server.lastCaptureUsedSharedMemory(), sharedMemoryOffered);
      const std::vector<long> now = added();
      ASSERT_EQ(now.size(), kept) << "one segment serves every frame of one size";
      if (frame == 0) first = now;
      ASSERT_EQ(now, first) << "the segment was made anew";
    }
    // Another size takes another segment, in place of the first.
    ASSERT_TRUE(server.capture(Rect{10, 10, 320, 200}).has_value());
    const std::vector<long> resized = added();
    EXPECT_EQ(resized.size(), kept);
    if (sharedMemoryOffered) {
      EXPECT_NE(resized, first);
    }
  }
  EXPECT_TRUE(added().empty()) << "the segment outlived its server";
}

}  // namespace
}  // namespace orvanel::platform::x11
