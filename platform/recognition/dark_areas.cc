// Inverting the large dark areas of a picture.
#include "platform/recognition/dark_areas.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanel::platform {
namespace {

// What each pixel's ground is while the dark areas are measured.
constexpr std::uint8_t kDark = 1;     // darker than mid-grey, not yet reached
constexpr std::uint8_t kReached = 2;  // in an area already measured
constexpr std::uint8_t kLarge = 3;    // in an area as large as a window

}  // namespace

std::optional<RgbaImage> darkAreasInverted(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  if (image.pixels.size() < width * height * 4) return std::nullopt;

  // Luma, 0..255, with the weights of television's luma (0.299, 0.587, 0.114).
  std::vector<std::uint8_t> luma(width * height);
  for (std::size_t i = 0; i < luma.size(); ++i) {
    const std::uint8_t* pixel = image.pixels.data() + i * 4;
    luma[i] = static_cast<std::uint8_t>((299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2] + 500) / 1000);
  }

  // The squares' sums, one row of the picture at a time: each column's sum over the rows of
  // the square, then a running sum of those across the row. Squares are cut at the edges.
  const std::size_t reach = kGroundSide / 2;
  const auto first = [&](std::size_t at) { return at > reach ? at - reach : 0; };
  const auto last = [&](std::size_t at, std::size_t size) { return std::min(size - 1, at + reach); };
  std::vector<std::uint32_t> columns(width, 0);
  for (std::size_t row = 0; row < std::min(height, reach); ++row) {
    for (std::size_t x = 0; x < width; ++x) columns[x] += luma[row * width + x];
  }
  std::vector<std::uint8_t> ground(width * height, 0);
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
      if (sum * 2 < 255 * cells) ground[y * width + x] = kDark;
    }
  }

  // Every connected dark area (pixels joined by a side) as large as a window, found by
  // filling from each dark pixel not yet reached; smaller ones, such as the dark ground
  // inside the strokes of large bold letters, are left alone.
  const std::size_t smallest = std::max<std::size_t>(1, width * height / kLargeAreaShare);
  std::vector<std::size_t> pending;
  std::vector<std::size_t> area;
  bool any = false;
  for (std::size_t start = 0; start < ground.size(); ++start) {
    if (ground[start] != kDark) continue;
    area.clear();
    pending.assign(1, start);
    ground[start] = kReached;
    while (!pending.empty()) {
      const std::size_t at = pending.back();
      pending.pop_back();
      area.push_back(at);
      const std::size_t x = at % width;
      const auto join = [&](std::size_t next) {
        if (ground[next] != kDark) return;
        ground[next] = kReached;
        pending.push_back(next);
      };
      if (x > 0) join(at - 1);
      if (x + 1 < width) join(at + 1);
      if (at >= width) join(at - width);
      if (at + width < ground.size()) join(at + width);
    }
    if (area.size() < smallest) continue;
    any = true;
    for (const std::size_t at : area) ground[at] = kLarge;
  }
  if (!any) return std::nullopt;
  RgbaImage inverted = image;
  for (std::size_t at = 0; at < ground.size(); ++at) {
    if (ground[at] != kLarge) continue;
    std::uint8_t* pixel = inverted.pixels.data() + at * 4;
    for (int channel = 0; channel < 3; ++channel) pixel[channel] = static_cast<std::uint8_t>(255 - pixel[channel]);
  }
  return inverted;
}

}  // namespace orvanel::platform
