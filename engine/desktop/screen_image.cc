// PNG, digest and box mapping for captured pictures.
#include "engine/desktop/screen_image.h"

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

platform::Rect screenRectOfBox(const platform::NormalizedBox& box, const platform::Rect& bounds) {
  // Box y runs upward from the picture's bottom, screen y downward. With y 0.5 and height 0.25,
  // maxY is 0.75; bounds with y 100 and height 400 then put the top at 100 + 0.25 * 400 = 200.
  const double maxY = box.y + box.height;
  return platform::Rect{bounds.x + box.x * bounds.width, bounds.y + (1 - maxY) * bounds.height,
                        box.width * bounds.width, box.height * bounds.height};
}

Json rectJson(const platform::Rect& rect) {
  return Json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

double shortestDouble(float value) {
  char text[64];
  // A plain cast of 0.93f gives about 0.930000007, while its shortest text "0.93" parsed as a
  // double gives 0.93. The last byte stays free for the terminator that strtod needs.
  const auto [end, error] = std::to_chars(text, text + sizeof(text) - 1, value);
  if (error != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(text, nullptr);
}

}  // namespace orvanel::engine
