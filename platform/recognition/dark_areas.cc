// Inverting the dark areas of a mostly dark picture.
#include "platform/recognition/dark_areas.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanel::platform {

std::optional<RgbaImage> darkAreasInverted(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  if (image.pixels.size() < width * height * 4) return std::nullopt;

  // Luma, 0..255, with the weights of television's luma (0.299, 0.587, 0.114).
  std::vector<std::uint8_t> luma(width * height);
  std::size_t dark = 0;
  for (std::size_t i = 0; i < luma.size(); ++i) {
    const std::uint8_t* pixel = image.pixels.data() + i * 4;
    luma[i] = static_cast<std::uint8_t>((299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2] + 500) / 1000);
    if (luma[i] < 128) ++dark;
  }
  if (dark * 2 <= luma.size()) return std::nullopt;

  // The squares' sums, one row of the picture at a time: each column's sum over the rows of
  // the square, then a running sum of those across the row. Squares are cut at the edges.
  const std::size_t reach = kGroundSide / 2;
  const auto first = [&](std::size_t at) { return at > reach ? at - reach : 0; };
  const auto last = [&](std::size_t at, std::size_t size) { return std::min(size - 1, at + reach); };
  std::vector<std::uint32_t> columns(width, 0);
  for (std::size_t row = 0; row < std::min(height, reach); ++row) {
    for (std::size_t x = 0; x < width; ++x) columns[x] += luma[row * width + x];
  }
  RgbaImage inverted = image;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      if (y + reach < height) columns[x] += luma[(y + reach) * width + x];
      if (y > reach) columns[x] -= luma[(y - reach - 1) * width + x];
    }
    const std::size_t rows = last(y, height) - first(y) + 1;
    std::uint64_t sum = 0;
    for (std::size_t x = 0; x < std::min(width, reach); ++x) sum += columns[x];
    for (std::size_t x = 0; x < width; ++x) {
      if (x + reach < width) sum += columns[x + reach];
      if (x > reach) sum -= columns[x - reach - 1];
      const std::size_t cells = rows * (last(x, width) - first(x) + 1);
      // Darker than mid-grey: a mean below 127.5.
      if (sum * 2 >= 255 * cells) continue;
      std::uint8_t* pixel = inverted.pixels.data() + (y * width + x) * 4;
      for (int channel = 0; channel < 3; ++channel) pixel[channel] = static_cast<std::uint8_t>(255 - pixel[channel]);
    }
  }
  return inverted;
}

}  // namespace orvanel::platform
