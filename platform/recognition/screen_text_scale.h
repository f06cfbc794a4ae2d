// Screen text made readable for tesseract: text on a screen of about 96 dots per inch is a
// third of the size tesseract's models were trained on, and it misreads or drops ordinary
// labels at that size. Small captures are enlarged before recognition; where a text lies
// is given relative to the picture's size, so an enlarged picture maps to the same place.
#pragma once

#include <cstdint>

#include "platform/image/rgba_image.h"

namespace orvanel::platform {

// How many times a capture of `width` × `height` pixels is enlarged on each side before it
// is read: 3 for a window or a region, fewer as the capture grows, so that the enlarged
// picture keeps at most kMostEnlargedPixels; 1 (as it is) for a whole screen of today's
// sizes.
inline constexpr std::int64_t kMostEnlargedPixels = 4'000'000;
int recognitionScale(std::int64_t width, std::int64_t height);

// The picture enlarged `factor` times on each side, each new pixel interpolated between
// its four nearest source pixels (bilinear), so that letters keep smooth edges. A factor
// below 2, or a picture without all its pixels, comes back unchanged.
RgbaImage enlargedImage(const RgbaImage& image, int factor);

}  // namespace orvanel::platform
