// Screen text made one way round for tesseract: dark letters on a light ground. Tesseract
// decides once for a whole picture whether its letters are the dark or the light pixels,
// by which side most pixels lie on. A screen that is mostly dark, such as light windows
// on a black desktop, then has its light windows taken for letters and the dark labels in
// them for holes, and not one of them is read. Turning the dark areas light, each letter
// with its ground, leaves every text on the screen dark on light.
#pragma once

#include <optional>

#include "platform/image/rgba_image.h"

namespace orvanel::platform {

// The side of the square, in pixels, over which a pixel's ground is averaged: wider than
// the strokes of screen text at 96 dots per inch, narrower than the space between lines.
inline constexpr int kGroundSide = 13;

// When more than half of the pixels are darker than mid-grey, the picture with every pixel
// whose ground (the mean luma of the kGroundSide square around it, cut at the picture's
// edges) is darker than mid-grey inverted, alpha kept; otherwise, or for a picture without
// all its pixels, nothing: a mostly light picture is read as it is.
std::optional<RgbaImage> darkAreasInverted(const RgbaImage& image);

}  // namespace orvanel::platform
