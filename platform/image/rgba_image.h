// A picture in memory: 8-bit red, green, blue and alpha per pixel (straight, not
// premultiplied), rows from the top, no padding between rows.
#pragma once

#include <cstdint>
#include <vector>

namespace orvanel::platform {

struct RgbaImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  // width * height * 4 bytes; a backend may report a size without pixels only when it
  // describes an image it refuses to deliver (see Desktop::captureScreen).
  std::vector<std::uint8_t> pixels;
};

}  // namespace orvanel::platform
