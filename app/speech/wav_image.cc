// Builds the WAV image's header field by field, little-endian.
#include "app/speech/wav_image.h"

#include <string_view>

namespace orvanel::app {
namespace {

void appendTag(std::vector<std::byte>& out, std::string_view tag) {
  for (const char c : tag) out.push_back(static_cast<std::byte>(c));
}

// Low byte first: 24000 is 0x5DC0, so 4 bytes come out as C0 5D 00 00.
void appendLittleEndian(std::vector<std::byte>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xff));
}

}  // namespace

bool wavSampleFits(std::uint64_t byteCount) { return byteCount <= kMaxWavSampleBytes; }

std::optional<std::vector<std::byte>> wavHeader(std::uint64_t byteCount) {
  if (!wavSampleFits(byteCount)) return std::nullopt;
  // The cast loses nothing after the check above, and size + 36 below cannot wrap: the largest
  // sample, 4294967259, gives 4294967295, the top of 32 bits.
  const auto size = static_cast<std::uint32_t>(byteCount);
  std::vector<std::byte> out;
  out.reserve(kWavHeaderSize);
  appendTag(out, "RIFF");
  // The RIFF size leaves out the first 8 bytes of the image: 44 - 8 = 36 header bytes plus the
  // sample.
  appendLittleEndian(out, size + 36, 4);
  appendTag(out, "WAVEfmt ");
  appendLittleEndian(out, 16, 4);
  appendLittleEndian(out, 1, 2);
  appendLittleEndian(out, 1, 2);
  appendLittleEndian(out, 24000, 4);
  // Bytes per second: 24000 frames of 2 bytes.
  appendLittleEndian(out, 48000, 4);
  appendLittleEndian(out, 2, 2);
  appendLittleEndian(out, 16, 2);
  appendTag(out, "data");
  appendLittleEndian(out, size, 4);
  return out;
}

std::optional<std::vector<std::byte>> wavImage(std::span<const std::byte> audio) {
  auto image = wavHeader(audio.size());
  if (!image) return std::nullopt;
  image->insert(image->end(), audio.begin(), audio.end());
  return image;
}

}  // namespace orvanel::app
