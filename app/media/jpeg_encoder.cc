// JPEG encoding through the TurboJPEG interface of libjpeg-turbo.
#include "app/media/jpeg_encoder.h"

#include <turbojpeg.h>

#include <memory>

namespace orvanel::app::media {

// Checks that the buffer covers the whole picture, compresses it in memory and returns the JPEG
// bytes, or an Error with TurboJPEG's own text.
Result<std::string> encodeJpeg(const platform::RgbaImage& image, int quality) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width * image.height * 4)) {
    return Error{"empty picture"};
  }
  const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
  if (!handle) return Error{tjGetErrorStr2(nullptr)};
  // Left null with a size of 0, this makes the library allocate the output itself.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width), 0,
                                 static_cast<int>(image.height), TJPF_RGBA, &out, &size, TJSAMP_420,
                                 quality, TJFLAG_ACCURATEDCT);
  // Ownership is taken before the status check, so the failing path frees the buffer too.
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (status != 0) return Error{tjGetErrorStr2(handle.get())};
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace orvanel::app::media
