// Rows of X images turned into RGBA: for every layout an X server hands out, the pixels equal
// those XGetPixel reads through the same masks, whatever the span, byte order, row padding
// and stray bits above the depth. The images are made here; no server is needed.
#include "platform/desktop/x11/x11_image_rows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvanel::platform::x11 {
namespace {

struct Layout {
  std::string name;
  int depth;
  int bitsPerPixel;
  int byteOrder;
  unsigned long red, green, blue;
  bool direct;  // read from the bytes rather than through XGetPixel
};

// An image of the layout over `data`, filled with random bytes (padding and the bits above
// the depth included).
XImage imageOf(const Layout& layout, int width, int height, std::vector<char>& data) {
  XImage image{};
  image.width = width;
  image.height = height;
  image.format = ZPixmap;
  image.byte_order = layout.byteOrder;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = layout.byteOrder;
  image.bitmap_pad = 32;
  image.depth = layout.depth;
  image.bits_per_pixel = layout.bitsPerPixel;
  image.bytes_per_line = ((width * layout.bitsPerPixel + 31) / 32) * 4;
  image.red_mask = layout.red;
  image.green_mask = layout.green;
  image.blue_mask = layout.blue;
  data.resize(static_cast<std::size_t>(image.bytes_per_line) * height);
  std::mt19937 random(static_cast<unsigned>(layout.depth * 131 + layout.bitsPerPixel));
  for (char& byte : data) byte = static_cast<char>(random() & 0xff);
  image.data = data.data();
  EXPECT_NE(XInitImage(&image), 0);
  return image;
}

TEST(X11ImageRows, EqualXGetPixelForEveryLayout) {
  const Layout layouts[] = {
      {"depth 24 in 32 bits, least significant byte first", 24, 32, LSBFirst, 0xff0000, 0xff00, 0xff, true},
      {"depth 24 in 32 bits, most significant byte first", 24, 32, MSBFirst, 0xff0000, 0xff00, 0xff, true},
      {"depth 24 in 32 bits, blue high", 24, 32, LSBFirst, 0xff, 0xff00, 0xff0000, true},
      {"depth 32 in 32 bits", 32, 32, LSBFirst, 0xff0000, 0xff00, 0xff, true},
      {"depth 30, ten bits a channel", 30, 32, LSBFirst, 0x3ff00000, 0xffc00, 0x3ff, true},
      {"depth 24 in 24 bits, least significant byte first", 24, 24, LSBFirst, 0xff0000, 0xff00, 0xff, true},
      {"depth 24 in 24 bits, most significant byte first", 24, 24, MSBFirst, 0xff0000, 0xff00, 0xff, true},
      {"depth 16, 5-6-5", 16, 16, LSBFirst, 0xf800, 0x7e0, 0x1f, false},
      {"depth 15, 5-5-5, most significant byte first", 15, 16, MSBFirst, 0x7c00, 0x3e0, 0x1f, false},
      {"depth 8, three channels in a byte", 8, 8, LSBFirst, 0xe0, 0x1c, 0x3, false},
  };
  // An odd width pads the rows of 24- and 16-bit images.
  constexpr int kWidth = 37;
  constexpr int kHeight = 5;
  struct Span {
    std::string name;
    int x, y, count;
  };
  const Span spans[] = {
      {"a whole row", 0, 0, kWidth},
      {"the middle of a row", 11, 2, 17},
      {"the last pixel of the last row", kWidth - 1, kHeight - 1, 1},
      {"the end of a row", 20, 3, kWidth - 20},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<char> data;
    XImage image = imageOf(layout, kWidth, kHeight, data);
    const PixelChannels channels(layout.red, layout.green, layout.blue);
    const ImageRows rows(&image, channels);
    EXPECT_EQ(rows.direct(), layout.direct);
    for (const Span& span : spans) {
      SCOPED_TRACE(span.name);
      std::vector<std::uint8_t> read(static_cast<std::size_t>(span.count) * 4 + 4, 7);
      rows.rgba(span.x, span.y, span.count, read.data());
      for (int i = 0; i < span.count; ++i) {
        std::uint8_t expected[4] = {0, 0, 0, 255};
        channels.rgb(XGetPixel(&image, span.x + i, span.y), expected);
        const std::vector<std::uint8_t> want(expected, expected + 4);
        const std::vector<std::uint8_t> got(read.begin() + i * 4, read.begin() + i * 4 + 4);
        ASSERT_EQ(got, want) << "pixel " << span.x + i;
      }
      EXPECT_EQ(read.back(), 7) << "wrote past the span";
    }
  }
}

}  // namespace
}  // namespace orvanel::platform::x11
