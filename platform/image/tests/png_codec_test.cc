/*
 * Checks the codec through its public functions: pixels go through encodePng and back through
 * decodePng, and a grey file made directly with libpng covers input that encodePng cannot produce.
 * The last test covers the refusals, both for pictures that cannot be encoded and for bytes that
 * are not a PNG.
 */
#include "platform/image/png_codec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace orvanel::platform {
namespace {

// Each channel follows its own sequence, wrapping modulo 256, so swapped channels or shifted
// pixels show up. At 17 by 9 the index ends at 152, so alpha runs from 255 down to 103 and the
// round trip covers translucent pixels too.
RgbaImage gradient(std::int64_t width, std::int64_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  for (std::int64_t i = 0; i < width * height; ++i) {
    image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(i * 7),
                                             static_cast<std::uint8_t>(i * 13),
                                             static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i)});
  }
  return image;
}

TEST(PngCodec, SamePixelsGiveSameBytesAndRoundTrip) {
  const RgbaImage image = gradient(17, 9);
  const Result<std::string> first = encodePng(image);
  const Result<std::string> second = encodePng(image);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first.value(), second.value());
  EXPECT_EQ(first.value().substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // No time, text or gamma chunks.
  for (const char* chunk : {"tIME", "tEXt", "zTXt", "iTXt", "gAMA", "sRGB", "pHYs"}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(first.value().find(chunk), std::string::npos);
  }
  const Result<RgbaImage> decoded = decodePng(first.value());
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value().width, 17);
  EXPECT_EQ(decoded.value().height, 9);
  EXPECT_EQ(decoded.value().pixels, image.pixels);
}

TEST(PngCodec, DecodesGreyImagesToOpaqueRgba) {
  png_image grey;
  std::memset(&grey, 0, sizeof(grey));
  grey.version = PNG_IMAGE_VERSION;
  grey.width = 2;
  grey.height = 1;
  grey.format = PNG_FORMAT_GRAY;
  const std::uint8_t pixels[] = {0x20, 0xe0};
  png_alloc_size_t size = 0;
  // This libpng macro takes the image and size by name, without an address. It yields a size large
  // enough for the file; the write below stores the real length, to which the string is then cut.
  ASSERT_TRUE(png_image_write_get_memory_size(grey, size, 0, pixels, 0, nullptr));
  std::string bytes(size, '\0');
  ASSERT_TRUE(png_image_write_to_memory(&grey, bytes.data(), &size, 0, pixels, 0, nullptr));
  bytes.resize(size);
  const Result<RgbaImage> decoded = decodePng(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // Each grey value is repeated in red, green and blue, with alpha 0xff added because the file has
  // none.
  const std::vector<std::uint8_t> expected = {0x20, 0x20, 0x20, 0xff, 0xe0, 0xe0, 0xe0, 0xff};
  EXPECT_EQ(decoded.value().pixels, expected);
}

TEST(PngCodec, RefusesEmptyOrMismatchedImagesAndGarbage) {
  RgbaImage mismatched = gradient(3, 3);
  // Leaves 35 bytes where 3 by 3 pixels need 36.
  mismatched.pixels.pop_back();
  EXPECT_FALSE(encodePng(RgbaImage{}).ok());
  EXPECT_FALSE(encodePng(mismatched).ok());
  // At nine bytes this passes the length check and is refused by the signature comparison.
  EXPECT_FALSE(decodePng("not a png").ok());
}

}  // namespace
}  // namespace orvanel::platform
