// The WAV image of a voice sample: a 44-byte header describing 16-bit PCM, 24,000 Hz,
// mono, followed by the sample's bytes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvanel::app {

inline constexpr std::size_t kWavHeaderSize = 44;
// The largest sample the header's 32-bit size fields can describe (2^32 - 37 bytes).
inline constexpr std::uint64_t kMaxWavSampleBytes = 4294967259ull;

// Whether a sample of `byteCount` bytes can be described by the header.
bool wavSampleFits(std::uint64_t byteCount);

// The header for a sample of `byteCount` bytes; none when it does not fit.
std::optional<std::vector<std::byte>> wavHeader(std::uint64_t byteCount);

// The header followed by `audio`; none when the sample does not fit.
std::optional<std::vector<std::byte>> wavImage(std::span<const std::byte> audio);

}  // namespace orvanel::app
