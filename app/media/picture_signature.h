// The signature of a picture: a 96 × 60 grey thumbnail (one byte a pixel, rows top down)
// made by averaging each thumbnail pixel's area of the picture and taking its Rec. 601
// luma, rounded. Two pictures whose signatures differ nowhere by more than 12 count as the
// same picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/rgba_image.h"

namespace orvanel::app::media {

inline constexpr int kSignatureWidth = 96;
inline constexpr int kSignatureHeight = 60;

// The order of the colour bytes of a 4-byte pixel.
enum class PixelOrder { kRgba, kBgra };

// The signature of width × height pixels of 4 bytes, rows packed (`stride` bytes apart when
// given); empty for an empty picture.
std::vector<std::uint8_t> pictureSignature(const std::uint8_t* pixels, int width, int height,
                                           PixelOrder order, int stride = 0);
std::vector<std::uint8_t> pictureSignature(const platform::RgbaImage& image);

// The signature of a PNG file, or nothing when it cannot be read as one.
std::optional<std::vector<std::uint8_t>> pngSignature(const std::string& path);

}  // namespace orvanel::app::media
