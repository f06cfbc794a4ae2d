// A box normalised to its image: 0..1 on both axes, origin at the bottom-left corner.
#pragma once

namespace orvanel::platform {

struct NormalizedBox {
  double x = 0;  // left edge
  double y = 0;  // bottom edge
  double width = 0;
  double height = 0;
};

// The normalised box of a pixel rectangle (left, top, right, bottom; y down) of an image.
NormalizedBox normalizedBoxOfPixels(double left, double top, double right, double bottom,
                                    double imageWidth, double imageHeight);

}  // namespace orvanel::platform
