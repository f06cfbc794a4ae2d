// PNG, digest, Base64 and box mapping for captured pictures.
#include "engine/desktop/screen_image.h"

#include <openssl/evp.h>

#include <charconv>
#include <cstdlib>
#include <vector>

#include "base/sha256.h"
#include "platform/image/png_codec.h"

namespace orvanel::engine {

Result<std::string> encodeScreenPng(const platform::RgbaImage& image) {
  return platform::encodePng(image);
}

std::string screenDigest(std::string_view pngBytes) { return sha256(pngBytes); }

std::string base64Encoded(std::string_view bytes) {
  std::string out;
  out.resize(4 * ((bytes.size() + 2) / 3) + 1);
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

platform::Rect screenRectOfBox(const platform::NormalizedBox& box, const platform::Rect& bounds) {
  const double maxY = box.y + box.height;
  return platform::Rect{bounds.x + box.x * bounds.width, bounds.y + (1 - maxY) * bounds.height,
                        box.width * bounds.width, box.height * bounds.height};
}

Json rectJson(const platform::Rect& rect) {
  return Json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

double shortestDouble(float value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof(text) - 1, value);
  if (error != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(text, nullptr);
}

}  // namespace orvanel::engine
