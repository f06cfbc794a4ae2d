// Pixel rectangles to normalised bottom-left boxes.
#include "platform/recognition/normalized_box.h"

namespace orvanel::platform {

// Scales by the image size and flips the y axis: a bottom edge at pixel 75 of height 100 becomes y
// = 0.25.
NormalizedBox normalizedBoxOfPixels(double left, double top, double right, double bottom,
                                    double imageWidth, double imageHeight) {
  // An image without area gives the empty box, avoiding division by zero.
  if (imageWidth <= 0 || imageHeight <= 0) return NormalizedBox{};
  return NormalizedBox{left / imageWidth, 1.0 - bottom / imageHeight, (right - left) / imageWidth,
                       (bottom - top) / imageHeight};
}

}  // namespace orvanel::platform
