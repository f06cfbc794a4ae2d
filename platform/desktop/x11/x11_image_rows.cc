// Direct reading of 24- and 32-bit rows, else XGetPixel.
#include "platform/desktop/x11/x11_image_rows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvanel::platform::x11 {
namespace {

// The pixel value of the `bytes` bytes at `at`, in the image's byte order.
inline unsigned long pixelOf(const unsigned char* at, int bytes, bool mostSignificantFirst) {
  unsigned long pixel = 0;
  if (mostSignificantFirst) {
    for (int i = 0; i < bytes; ++i) pixel = (pixel << 8) | at[i];
  } else {
    for (int i = bytes - 1; i >= 0; --i) pixel = (pixel << 8) | at[i];
  }
  return pixel;
}

// A channel of exactly eight bits: one shift and one mask.
inline bool eightBits(const PixelChannel& channel) { return channel.bits == 8; }

}  // namespace

ImageRows::ImageRows(_XImage* image, const PixelChannels& channels) : image_(image), channels_(channels) {
  const bool zPixmap = image->format == ZPixmap;
  const bool wholeBytes = image->bits_per_pixel == 24 || image->bits_per_pixel == 32;
  // A channel past the pixel's bits, or none at all, is no TrueColor layout.
  const auto inside = [&](const PixelChannel& channel) {
    return channel.bits > 0 && channel.shift + channel.bits <= image->bits_per_pixel;
  };
  const bool masked = inside(channels.red) && inside(channels.green) && inside(channels.blue);
  if (zPixmap && wholeBytes && masked && image->depth <= image->bits_per_pixel) {
    bytesPerPixel_ = image->bits_per_pixel / 8;
    mostSignificantFirst_ = image->byte_order == MSBFirst;
  }
}

void ImageRows::rgba(int x, int y, int count, std::uint8_t* out) const {
  if (bytesPerPixel_ == 0) {
    for (int i = 0; i < count; ++i, out += 4) {
      channels_.rgb(XGetPixel(image_, x + i, y), out);
      out[3] = 255;
    }
    return;
  }
  const auto* at = reinterpret_cast<const unsigned char*>(image_->data) +
                   static_cast<std::size_t>(y) * static_cast<std::size_t>(image_->bytes_per_line) +
                   static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerPixel_);
  // XGetPixel keeps only the image's depth's bits of a pixel.
  const unsigned long depthMask =
      image_->depth >= 32 ? ~0UL : (1UL << static_cast<unsigned>(image_->depth)) - 1;
  if (eightBits(channels_.red) && eightBits(channels_.green) && eightBits(channels_.blue)) {
    const int red = channels_.red.shift;
    const int green = channels_.green.shift;
    const int blue = channels_.blue.shift;
    for (int i = 0; i < count; ++i, at += bytesPerPixel_, out += 4) {
      const unsigned long pixel = pixelOf(at, bytesPerPixel_, mostSignificantFirst_) & depthMask;
      out[0] = static_cast<std::uint8_t>(pixel >> red);
      out[1] = static_cast<std::uint8_t>(pixel >> green);
      out[2] = static_cast<std::uint8_t>(pixel >> blue);
      out[3] = 255;
    }
    return;
  }
  for (int i = 0; i < count; ++i, at += bytesPerPixel_, out += 4) {
    channels_.rgb(pixelOf(at, bytesPerPixel_, mostSignificantFirst_) & depthMask, out);
    out[3] = 255;
  }
}

}  // namespace orvanel::platform::x11
