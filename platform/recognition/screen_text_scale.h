// Screen text made readable for tesseract: text on a screen of about 96 dots per inch is a
// third of the size tesseract's models were trained on, and it misreads or drops ordinary
// labels at that size. Small captures are enlarged before recognition; where a text lies
// is given relative to the picture's size, so an enlarged picture maps to the same place.
#pragma once

#include <cstdint>

#include "platform/image/rgba_image.h"

namespace orvanel::platform {

// How many times a capture of `width` × `height` pixels is enlarged on each side before it
// is read: 3 for a window or a region whose enlarged picture keeps at most
// kMostEnlargedPixels; else 2 for a larger region or a whole screen of up to 1920 × 1200
// whose doubled picture keeps at most kMostDoubledPixels; else 1 (as it is), for screens
// that large are mostly shown at more than 96 dots per inch.
inline constexpr std::int64_t kMostEnlargedPixels = 4'000'000;
inline constexpr std::int64_t kMostDoubledPixels = 4 * 1920 * 1200;
int recognitionScale(std::int64_t width, std::int64_t height);

// The picture enlarged `factor` times on each side, each new pixel interpolated between
// its four nearest source pixels (bilinear), so that letters keep smooth edges. A factor
// below 2, or a picture without all its pixels, comes back unchanged.
RgbaImage enlargedImage(const RgbaImage& image, int factor);

}  // namespace orvanel::platform
