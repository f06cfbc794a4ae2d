// JPEG encoding of a picture through libjpeg-turbo.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/image/rgba_image.h"

namespace orvanel::app::media {

// The picture as a baseline JPEG of the given quality (1 to 100); alpha is ignored.
Result<std::string> encodeJpeg(const platform::RgbaImage& image, int quality);

}  // namespace orvanel::app::media
