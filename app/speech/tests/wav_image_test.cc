/*
 * Checks the 44-byte header that wavImage puts before raw 16-bit mono samples at 24000 Hz, and the
 * largest sample size that header can describe.
 */
#include "app/speech/wav_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvanel::app {
namespace {

std::uint32_t readU32(const std::vector<std::byte>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Goes from the highest byte down because the fields are little-endian: c0 5d 00 00 gives
  // 0x5dc0, or 24000.
  for (int i = 3; i >= 0; --i) value = (value << 8) | std::to_integer<std::uint32_t>(bytes[at + i]);
  return value;
}

std::uint16_t readU16(const std::vector<std::byte>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                    (std::to_integer<unsigned>(bytes[at + 1]) << 8));
}

std::string tag(const std::vector<std::byte>& bytes, std::size_t at, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + at), size);
}

TEST(WavImage, DescribesTheSampleInItsHeader) {
  // Odd sizes get no padding byte: 4801 bytes of audio give an image of exactly 4845.
  for (const std::size_t size : {std::size_t{48000}, std::size_t{4801}, std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(size);
    std::vector<std::byte> audio(size);
    for (std::size_t i = 0; i < size; ++i) audio[i] = static_cast<std::byte>(i * 7);
    const auto image = wavImage(audio);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), size + 44);
    EXPECT_EQ(tag(*image, 0, 4), "RIFF");
    // This size leaves out the first 8 bytes of the image, so it is 44 - 8 = 36 more than the
    // audio.
    EXPECT_EQ(readU32(*image, 4), size + 36);
    EXPECT_EQ(tag(*image, 8, 8), "WAVEfmt ");
    EXPECT_EQ(readU32(*image, 16), 16u);
    EXPECT_EQ(readU16(*image, 20), 1u);
    EXPECT_EQ(readU16(*image, 22), 1u);
    EXPECT_EQ(readU32(*image, 24), 24000u);
    // Bytes per second: 24000 samples of 2 bytes each.
    EXPECT_EQ(readU32(*image, 28), 48000u);
    EXPECT_EQ(readU16(*image, 32), 2u);
    EXPECT_EQ(readU16(*image, 34), 16u);
    EXPECT_EQ(tag(*image, 36, 4), "data");
    EXPECT_EQ(readU32(*image, 40), size);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), image->begin() + 44));
  }
}

TEST(WavImage, RefusesSamplesTheSizeFieldsCannotDescribe) {
  // 4294967259 + 36 is 4294967295, the largest 32-bit value; one byte more would wrap to 0.
  // wavHeader takes just the size, so the limit is tested without 4 GB of audio.
  EXPECT_TRUE(wavSampleFits(4294967259ull));
  EXPECT_FALSE(wavSampleFits(4294967260ull));
  const auto largest = wavHeader(4294967259ull);
  ASSERT_TRUE(largest);
  EXPECT_EQ(readU32(*largest, 4), 0xffffffffu);
  EXPECT_EQ(readU32(*largest, 40), 4294967259u);
  EXPECT_FALSE(wavHeader(4294967260ull));
}

}  // namespace
}  // namespace orvanel::app
