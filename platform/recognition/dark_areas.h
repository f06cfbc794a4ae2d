// Screen text made one way round for tesseract: dark letters on a light ground. Tesseract
// decides once for a whole picture whether its letters are the dark or the light pixels,
// by which side most pixels lie on. A screen that is mostly dark, such as light windows
// on a black desktop, then has its light windows taken for letters and the dark labels in
// them for holes, and not one of them is read; a screen only partly dark, such as a light
// browser beside a black desktop, often loses its windows on the dark part too. Turning
// the large dark areas light, each letter with its ground, leaves every text on the screen
// dark on light.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/image/rgba_image.h"

namespace orvanel::platform {

// The side of the square, in pixels, over which a pixel's ground is averaged: wider than
// the strokes of screen text at 96 dots per inch, narrower than the space between lines.
inline constexpr int kGroundSide = 13;

// A dark area is as large as a window when it covers at least this share of the picture
// (one part in kLargeAreaShare).
inline constexpr std::size_t kLargeAreaShare = 200;

// When the picture has a dark area as large as a window (pixels whose ground, the mean luma
// of the kGroundSide square around them cut at the picture's edges, is darker than
// mid-grey, joined by their sides, covering at least one part in kLargeAreaShare of the
// picture), the picture with every such large area inverted, alpha kept; otherwise, or for
// a picture without all its pixels, nothing: a light picture, even one with small dark
// marks such as bold letters or buttons, is read as it is.
std::optional<RgbaImage> darkAreasInverted(const RgbaImage& image);

}  // namespace orvanel::platform
