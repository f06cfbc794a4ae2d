// Picture scaling for previews.
#include "app/media/picture_scale.h"

#include <algorithm>
#include <cmath>

#include "app/media/media_libraries.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace orvanel::app::media {

// Refuses an empty picture, makes sure FFmpeg's libraries are loaded, then converts pixel order
// and size in a single swscale pass into a buffer the returned picture owns.
Result<platform::RgbaImage> scaledToWidth(const std::uint8_t* bgra, int width, int height, int stride,
                                          int targetWidth) {
  if (bgra == nullptr || width <= 0 || height <= 0 || targetWidth <= 0) return Error{"empty picture"};
  if (Status<> opened = openMediaLibraries(); !opened) return Error{opened.error()};
  // 1920 × 1080 at a target width of 320 gives 180 rows; 2000 × 1 at 100 gives 0.05, which rounds
  // to 0 and is raised to 1, since the scaler needs at least one row.
  const int targetHeight =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * targetWidth / width)));
  SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, targetWidth, targetHeight, AV_PIX_FMT_RGBA,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (scaler == nullptr) return Error{"cannot scale the picture"};
  platform::RgbaImage image;
  image.width = targetWidth;
  image.height = targetHeight;
  image.pixels.resize(static_cast<std::size_t>(targetWidth) * targetHeight * 4);
  const std::uint8_t* source[1] = {bgra};
  const int sourceStride[1] = {stride > 0 ? stride : width * 4};
  std::uint8_t* target[1] = {image.pixels.data()};
  const int targetStride[1] = {targetWidth * 4};
  sws_scale(scaler, source, sourceStride, 0, height, target, targetStride);
  sws_freeContext(scaler);
  return image;
}

}  // namespace orvanel::app::media
