// Enlarging captures for recognition (screen_text_scale.h).
#include "platform/recognition/screen_text_scale.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvanel::platform {

int recognitionScale(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return 1;
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  if (pixels * 9 <= static_cast<double>(kMostEnlargedPixels)) return 3;
  if (pixels * 4 <= static_cast<double>(kMostDoubledPixels)) return 2;
  return 1;
}

namespace {

// Where an enlarged row or column takes its value: the two nearest source positions and the
// weight of the second. Made once per row and per column instead of once per pixel; the
// arithmetic is the one a per-pixel computation would do, so every value is the same.
struct Sample {
  std::int64_t first = 0;
  std::int64_t second = 0;
  double weight = 0;
};

std::vector<Sample> samples(std::int64_t source, int factor) {
  std::vector<Sample> out(static_cast<std::size_t>(source * factor));
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(out.size()); ++i) {
    // The centre of the new pixel in source coordinates.
    const double at = std::clamp((i + 0.5) / factor - 0.5, 0.0, static_cast<double>(source - 1));
    Sample& sample = out[static_cast<std::size_t>(i)];
    sample.first = static_cast<std::int64_t>(at);
    sample.second = std::min(sample.first + 1, source - 1);
    sample.weight = at - static_cast<double>(sample.first);
  }
  return out;
}

// std::lround for a value of at least 0 (half away from zero), without a library call: the
// whole part and the fraction are exact.
std::uint8_t rounded(double value) {
  const auto whole = static_cast<std::int64_t>(value);
  return static_cast<std::uint8_t>(whole + (value - static_cast<double>(whole) >= 0.5 ? 1 : 0));
}

}  // namespace

RgbaImage enlargedImage(const RgbaImage& image, int factor) {
  if (factor < 2 || image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width * image.height * 4)) {
    return image;
  }
  RgbaImage out;
  out.width = image.width * factor;
  out.height = image.height * factor;
  out.pixels.resize(static_cast<std::size_t>(out.width * out.height * 4));
  const std::vector<Sample> columns = samples(image.width, factor);
  const std::vector<Sample> rows = samples(image.height, factor);
  const std::size_t rowValues = static_cast<std::size_t>(out.width * 4);
  // A source row blended across (each new column between its two source pixels), kept for
  // the new rows that use it: the upper and lower rows of the current new row.
  struct Across {
    std::int64_t row = -1;
    std::vector<double> values;
  };
  Across upper{-1, std::vector<double>(rowValues)}, lower{-1, std::vector<double>(rowValues)};
  const auto blend = [&](std::int64_t row, Across& into) {
    if (into.row == row) return;
    into.row = row;
    const std::uint8_t* line = &image.pixels[static_cast<std::size_t>(row * image.width * 4)];
    double* values = into.values.data();
    for (const Sample& column : columns) {
      const std::uint8_t* left = line + column.first * 4;
      const std::uint8_t* right = line + column.second * 4;
      for (int channel = 0; channel < 4; ++channel)
        *values++ = static_cast<double>(left[channel]) * (1 - column.weight) +
                    static_cast<double>(right[channel]) * column.weight;
    }
  };
  std::uint8_t* target = out.pixels.data();
  for (const Sample& row : rows) {
    // The row below may already be blended as the upper one: swap rather than blend again.
    if (lower.row == row.first) std::swap(upper, lower);
    blend(row.first, upper);
    blend(row.second, lower);
    const double* top = upper.values.data();
    const double* bottom = lower.values.data();
    for (std::size_t i = 0; i < rowValues; ++i) *target++ = rounded(top[i] * (1 - row.weight) + bottom[i] * row.weight);
  }
  return out;
}

}  // namespace orvanel::platform
