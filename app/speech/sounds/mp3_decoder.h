// Decodes a sound file (MP3) from memory into mono float samples at 48,000 Hz, mixing
// channels down and resampling as needed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace orvanel::app {

// The samples; none when the bytes are not MP3 audio or decode to no sample at all.
std::optional<std::vector<float>> decodeMp3(std::span<const std::byte> file);

}  // namespace orvanel::app
