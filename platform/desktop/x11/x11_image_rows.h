// Turning the rows of an X image into RGBA. TrueColor images of 24 or 32 bits a pixel are
// read straight from their bytes (the byte order is the image's, the channel places its
// masks'); any other layout goes pixel by pixel through Xlib's XGetPixel. Either way the
// result equals XGetPixel's pixel read through the same masks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/desktop/x11/x11_pixel_channels.h"

struct _XImage;

namespace orvanel::platform::x11 {

// How one image's pixels are read: its channels and whether its rows can be read directly.
class ImageRows {
 public:
  // `channels` are the image's visual's; the image must stay as it is while this is used.
  ImageRows(_XImage* image, const PixelChannels& channels);

  // Writes the `count` pixels of row `y` from column `x` on as RGBA (alpha 255) to
  // out[0 .. count * 4). The span must lie inside the image.
  void rgba(int x, int y, int count, std::uint8_t* out) const;

  // Whether rows are read from the bytes rather than through XGetPixel.
  bool direct() const { return bytesPerPixel_ != 0; }

 private:
  _XImage* image_;
  PixelChannels channels_;
  int bytesPerPixel_ = 0;  // 3 or 4 when read directly, else 0
  bool mostSignificantFirst_ = false;
};

}  // namespace orvanel::platform::x11
