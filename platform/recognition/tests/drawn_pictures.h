// Pictures for the recognizer's tests, drawn by the simulated framebuffer's renderer.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "platform/imaging/framebuffer_renderer.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::platform {

// The picture of `scene` (a framebuffer: its background and texts) over one display that
// covers exactly `area`.
inline RgbaImage drawnPicture(const Json& scene, const Rect& area) {
  return renderFramebuffer(scene, {area}, nullptr, area);
}

// One line, "INVOICE 4471", in large black letters on white.
inline RgbaImage drawnInvoice() {
  return drawnPicture(Json::parse(R"({"background": "#ffffff", "texts": [
      {"x": 20, "y": 120, "text": "INVOICE 4471", "size": 48, "color": "#000000"}]})"),
                      Rect{0, 0, 640, 240});
}

// The text of each line, in order.
inline std::vector<std::string> lineTexts(const std::vector<RecognizedLine>& lines) {
  std::vector<std::string> texts;
  for (const RecognizedLine& line : lines) texts.push_back(line.text);
  return texts;
}

}  // namespace orvanel::platform
