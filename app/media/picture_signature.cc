// The 96 × 60 grey signature by area averaging.
#include "app/media/picture_signature.h"

#include <algorithm>
#include <cmath>

#include "platform/image/png_codec.h"

namespace orvanel::app::media {
namespace {

// The source pixels one thumbnail column or row covers: [first, last] with the share of the
// first and of the last one that lies inside it (1 for a pixel covered whole; the pixels
// between are covered whole).
struct Span {
  int first = 0;
  int last = -1;
  double firstShare = 0;
  double lastShare = 0;
};

// Thumbnail cell `cell` of `cells` covers [cell, cell + 1) × source / cells.
Span spanOf(int cell, int cells, int source) {
  const double scale = static_cast<double>(source) / cells;
  const double from = cell * scale;
  const double to = (cell + 1) * scale;
  Span span;
  span.first = static_cast<int>(from);
  span.last = std::min(source - 1, static_cast<int>(std::ceil(to)) - 1);
  if (span.last < span.first) span.last = span.first;
  auto share = [&](int pixel) { return std::min<double>(pixel + 1, to) - std::max<double>(pixel, from); };
  span.firstShare = share(span.first);
  span.lastShare = share(span.last);
  return span;
}

}  // namespace

std::vector<std::uint8_t> pictureSignature(const std::uint8_t* pixels, int width, int height,
                                           PixelOrder order, int stride) {
  if (pixels == nullptr || width <= 0 || height <= 0) return {};
  if (stride <= 0) stride = width * 4;
  const int red = order == PixelOrder::kRgba ? 0 : 2;
  const int blue = order == PixelOrder::kRgba ? 2 : 0;
  std::vector<Span> columns(kSignatureWidth);
  for (int tx = 0; tx < kSignatureWidth; ++tx) columns[tx] = spanOf(tx, kSignatureWidth, width);

  // Each thumbnail pixel covers [x0, x1) × [y0, y1) of the picture, fractional edges
  // weighted by how much of the source pixel they cover. The weights are separable, so
  // each source row is summed into the thumbnail's columns once (red, green and blue apart,
  // whole pixels in integers) and the row's sums are then added into every thumbnail row
  // that covers it; the Rec. 601 luma of the averages equals the average of the lumas.
  std::vector<double> cells(static_cast<std::size_t>(kSignatureWidth) * kSignatureHeight * 3, 0.0);
  std::vector<double> rowSums(static_cast<std::size_t>(kSignatureWidth) * 3);
  const double scaleY = static_cast<double>(height) / kSignatureHeight;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int tx = 0; tx < kSignatureWidth; ++tx) {
      const Span& span = columns[tx];
      const std::uint8_t* first = row + static_cast<std::size_t>(span.first) * 4;
      double r = first[red] * span.firstShare;
      double g = first[1] * span.firstShare;
      double b = first[blue] * span.firstShare;
      if (span.last > span.first) {
        std::uint32_t wholeR = 0, wholeG = 0, wholeB = 0;
        for (int x = span.first + 1; x < span.last; ++x) {
          const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
          wholeR += p[red];
          wholeG += p[1];
          wholeB += p[blue];
        }
        const std::uint8_t* last = row + static_cast<std::size_t>(span.last) * 4;
        r += wholeR + last[red] * span.lastShare;
        g += wholeG + last[1] * span.lastShare;
        b += wholeB + last[blue] * span.lastShare;
      }
      rowSums[tx * 3] = r;
      rowSums[tx * 3 + 1] = g;
      rowSums[tx * 3 + 2] = b;
    }
    // The thumbnail rows whose [y0, y1) overlaps [y, y + 1).
    const int firstRow = std::max(0, static_cast<int>(std::floor(y / scaleY)) - 1);
    for (int ty = firstRow; ty < kSignatureHeight; ++ty) {
      const double y0 = ty * scaleY;
      const double y1 = (ty + 1) * scaleY;
      if (y0 >= y + 1) break;
      const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
      if (wy <= 0) continue;
      double* cell = cells.data() + static_cast<std::size_t>(ty) * kSignatureWidth * 3;
      for (int i = 0; i < kSignatureWidth * 3; ++i) cell[i] += rowSums[i] * wy;
    }
  }

  std::vector<std::uint8_t> signature(kSignatureWidth * kSignatureHeight);
  for (int ty = 0; ty < kSignatureHeight; ++ty) {
    const double y0 = ty * scaleY;
    const double y1 = (ty + 1) * scaleY;
    const double rowArea = std::min<double>(height, y1) - y0;
    for (int tx = 0; tx < kSignatureWidth; ++tx) {
      const Span& span = columns[tx];
      double columnArea = span.firstShare;
      if (span.last > span.first) columnArea += (span.last - span.first - 1) + span.lastShare;
      const double area = rowArea * columnArea;
      const double* cell = cells.data() + (static_cast<std::size_t>(ty) * kSignatureWidth + tx) * 3;
      const double value = area > 0 ? (0.299 * cell[0] + 0.587 * cell[1] + 0.114 * cell[2]) / area : 0;
      signature[static_cast<std::size_t>(ty) * kSignatureWidth + tx] =
          static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
  }
  return signature;
}

std::vector<std::uint8_t> pictureSignature(const platform::RgbaImage& image) {
  if (image.pixels.size() < static_cast<std::size_t>(image.width * image.height * 4)) return {};
  return pictureSignature(image.pixels.data(), static_cast<int>(image.width),
                          static_cast<int>(image.height), PixelOrder::kRgba);
}

std::optional<std::vector<std::uint8_t>> pngSignature(const std::string& path) {
  Result<platform::RgbaImage> image = platform::readPngFile(path);
  if (!image.ok()) return std::nullopt;
  std::vector<std::uint8_t> signature = pictureSignature(image.value());
  if (signature.empty()) return std::nullopt;
  return signature;
}

}  // namespace orvanel::app::media
