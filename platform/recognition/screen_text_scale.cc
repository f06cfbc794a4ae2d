// Enlarging captures for recognition (screen_text_scale.h).
#include "platform/recognition/screen_text_scale.h"

#include <algorithm>
#include <cmath>

namespace orvanel::platform {

int recognitionScale(std::int64_t width, std::int64_t height) {
  constexpr int kLargest = 3;
  if (width <= 0 || height <= 0) return 1;
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  const int fits = static_cast<int>(std::floor(std::sqrt(kMostEnlargedPixels / pixels)));
  return std::clamp(fits, 1, kLargest);
}

RgbaImage enlargedImage(const RgbaImage& image, int factor) {
  if (factor < 2 || image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width * image.height * 4)) {
    return image;
  }
  RgbaImage out;
  out.width = image.width * factor;
  out.height = image.height * factor;
  out.pixels.resize(static_cast<std::size_t>(out.width * out.height * 4));
  const auto at = [&](std::int64_t x, std::int64_t y, int channel) {
    return static_cast<double>(image.pixels[static_cast<std::size_t>((y * image.width + x) * 4 + channel)]);
  };
  for (std::int64_t y = 0; y < out.height; ++y) {
    // The centre of the new pixel in source coordinates.
    const double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, static_cast<double>(image.height - 1));
    const std::int64_t y0 = static_cast<std::int64_t>(sy);
    const std::int64_t y1 = std::min(y0 + 1, image.height - 1);
    const double fy = sy - static_cast<double>(y0);
    for (std::int64_t x = 0; x < out.width; ++x) {
      const double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, static_cast<double>(image.width - 1));
      const std::int64_t x0 = static_cast<std::int64_t>(sx);
      const std::int64_t x1 = std::min(x0 + 1, image.width - 1);
      const double fx = sx - static_cast<double>(x0);
      for (int channel = 0; channel < 4; ++channel) {
        const double top = at(x0, y0, channel) * (1 - fx) + at(x1, y0, channel) * fx;
        const double bottom = at(x0, y1, channel) * (1 - fx) + at(x1, y1, channel) * fx;
        out.pixels[static_cast<std::size_t>((y * out.width + x) * 4 + channel)] =
            static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return out;
}

}  // namespace orvanel::platform
