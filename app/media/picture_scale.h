// Scaling a BGRA picture into an RGBA one of another width, through libswscale.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "platform/image/rgba_image.h"

namespace orvanel::app::media {

// The picture (width × height BGRA pixels, rows `stride` bytes apart, 0 for packed) scaled
// to `targetWidth` pixels wide, its height in proportion (at least 1), with a bicubic
// filter, as RGBA.
Result<platform::RgbaImage> scaledToWidth(const std::uint8_t* bgra, int width, int height, int stride,
                                          int targetWidth);

}  // namespace orvanel::app::media
