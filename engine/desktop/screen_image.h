// What the engine does with a captured picture: its PNG bytes, their digest, and the
// mapping of recognizer boxes back to the screen.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/desktop/desktop.h"
#include "platform/recognition/normalized_box.h"

namespace orvanel::engine {

// The PNG encoding (platform/image/png_codec.h): the same pixels always give the same bytes.
Result<std::string> encodeScreenPng(const platform::RgbaImage& image);

// The screen digest: the SHA-256 digest text of the PNG bytes.
std::string screenDigest(std::string_view pngBytes);

// The screen rectangle of a box normalised to a picture that shows exactly `bounds`:
// x = B.x + b.x * B.width, y = B.y + (1 - b.maxY) * B.height, sizes scaled. The picture's
// pixel size plays no part.
platform::Rect screenRectOfBox(const platform::NormalizedBox& box, const platform::Rect& bounds);

// {"x", "y", "width", "height"}.
Json rectJson(const platform::Rect& rect);

// The double whose shortest text is the shortest text of the float, so that 0.93f prints
// as 0.93.
double shortestDouble(float value);

}  // namespace orvanel::engine
