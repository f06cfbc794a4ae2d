// The 96 × 60 grey signature by area averaging.
#include "app/media/picture_signature.h"

#include <algorithm>
#include <cmath>

#include "platform/image/png_codec.h"

namespace orvanel::media {

std::vector<std::uint8_t> pictureSignature(const std::uint8_t* pixels, int width, int height,
                                           PixelOrder order, int stride) {
  if (pixels == nullptr || width <= 0 || height <= 0) return {};
  if (stride <= 0) stride = width * 4;
  const int red = order == PixelOrder::kRgba ? 0 : 2;
  const int blue = order == PixelOrder::kRgba ? 2 : 0;
  std::vector<std::uint8_t> signature(kSignatureWidth * kSignatureHeight);
  // Each thumbnail pixel covers [x0, x1) × [y0, y1) of the picture, fractional edges
  // weighted by how much of the source pixel they cover.
  const double scaleX = static_cast<double>(width) / kSignatureWidth;
  const double scaleY = static_cast<double>(height) / kSignatureHeight;
  for (int ty = 0; ty < kSignatureHeight; ++ty) {
    const double y0 = ty * scaleY;
    const double y1 = (ty + 1) * scaleY;
    for (int tx = 0; tx < kSignatureWidth; ++tx) {
      const double x0 = tx * scaleX;
      const double x1 = (tx + 1) * scaleX;
      double sum = 0;
      double area = 0;
      for (int y = static_cast<int>(y0); y < height && y < y1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        if (wy <= 0) continue;
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = static_cast<int>(x0); x < width && x < x1; ++x) {
          const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
          if (wx <= 0) continue;
          const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
          const double luma = 0.299 * p[red] + 0.587 * p[1] + 0.114 * p[blue];
          sum += luma * wx * wy;
          area += wx * wy;
        }
      }
      const double value = area > 0 ? sum / area : 0;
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

}  // namespace orvanel::media
