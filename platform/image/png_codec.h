// PNG encoding and decoding with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/image/rgba_image.h"

namespace orvanel::platform {

// The PNG file of the picture: 8-bit RGBA, not interlaced, one fixed zlib level and filter,
// no time, text or gamma chunks, so the same pixels always give the same bytes. Fails when
// the picture is empty, its pixel buffer does not match its size, or libpng refuses it.
Result<std::string> encodePng(const RgbaImage& image);

// Decodes a PNG of any colour type and bit depth to 8-bit RGBA. The error names libpng's
// complaint.
Result<RgbaImage> decodePng(std::string_view bytes);

// The largest PNG file readPngFile reads.
inline constexpr std::uint64_t kMaxPngFileBytes = 256 * 1024 * 1024;

// decodePng of a file's contents; the error names the path. The file must be a regular
// file of at most kMaxPngFileBytes (readRegularFile): a FIFO or device is refused at once.
Result<RgbaImage> readPngFile(const std::string& path);

}  // namespace orvanel::platform
