// The simulated device's WAV reading and recording.
#include "platform/audio/sim/wav_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/testing/temp_directory.h"

namespace orvanel::platform::sim {
namespace {

// Emits the least significant byte first, as RIFF stores numbers: le(0x8000, 2) gives the bytes 00
// 80. Bits above the requested byte count are dropped.
std::string le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return out;
}

// A WAV image with the given format chunk fields and data bytes.
std::string wavImage(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                     const std::string& data, std::string extra = "", std::uint32_t claimedData = 0xffffffff) {
  // The two derived fields are bytes per second and bytes per frame: 44100 Hz, 2 channels and 16
  // bits give 176400 and 4.
  std::string fmt = le(format, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits / 8, 4) +
                    le(channels * bits / 8, 2) + le(bits, 2);
  // `extra` goes in verbatim ahead of the format chunk, so a caller passes whole chunks, padding
  // byte included. The default claimedData means "use the real size" and so cannot itself be
  // claimed.
  std::string body = "WAVE" + extra + "fmt " + le(static_cast<std::uint32_t>(fmt.size()), 4) + fmt + "data" +
                     le(claimedData == 0xffffffff ? static_cast<std::uint32_t>(data.size()) : claimedData, 4) + data;
  // The RIFF size leaves out its own 8 bytes of tag and length but counts "WAVE".
  return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

std::string floats(std::initializer_list<float> values) {
  std::string out;
  for (float value : values) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
  }
  return out;
}

TEST(WavFile, ReadsPcmAndFloatSamples) {
  // Interleaved stereo, so four samples make two frames. Dividing by 32768 turns 0x4000 (16384)
  // into 0.5 and 0x8000 (-32768) into -1.0, while 0x7fff stays just below 1.
  const std::string pcm = le(0x4000, 2) + le(0x8000, 2) + le(0x7fff, 2) + le(0, 2);
  Result<WavAudio> read = parseWav(wavImage(1, 2, 44100, 16, pcm));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().sampleRate, 44100);
  EXPECT_EQ(read.value().channels, 2);
  EXPECT_EQ(read.value().samples, (std::vector<float>{0.5f, -1.0f, 32767 / 32768.0f, 0.0f}));

  // A list chunk before the format is skipped; NaN and out-of-range floats are tamed.
  read = parseWav(wavImage(3, 1, 16000, 32, floats({0.25f, 2.0f, NAN}), "LIST" + le(3, 4) + "abc" + std::string(1, '\0')));
  ASSERT_TRUE(read.ok()) << read.error();
  // 2.0 is clipped to 1.0 and NaN becomes 0; a NaN left in place would fail this comparison, since
  // it never equals itself.
  EXPECT_EQ(read.value().samples, (std::vector<float>{0.25f, 1.0f, 0.0f}));
}

TEST(WavFile, CutsAClaimedSizeToWhatIsThere) {
  // A stream writer's "unknown size" and a partial last frame.
  Result<WavAudio> read = parseWav(wavImage(1, 2, 8000, 16, le(1, 2) + le(2, 2) + le(3, 2), "", 0xfffffff0));
  ASSERT_TRUE(read.ok()) << read.error();
  // Six bytes hold one whole 4-byte frame, so two samples remain and the lone third is dropped.
  EXPECT_EQ(read.value().samples.size(), 2u);
}

TEST(WavFile, RefusesWhatItCannotRead) {
  // Format and bit depth are judged as a pair: 16 bits pass as PCM but not as float.
  const struct {
    std::string image;
    std::string error;
  } cases[] = {
      {"", "not a RIFF WAVE file"},
      {"RIFF\x04\0\0\0WAVX", "not a RIFF WAVE file"},
      {std::string("RIFF\x04\0\0\0WAVE", 12), "no data chunk"},
      {wavImage(1, 1, 8000, 8, "ab"), "only 16-bit PCM and 32-bit float samples are read"},
      {wavImage(3, 1, 8000, 16, "ab"), "only 16-bit PCM and 32-bit float samples are read"},
      {wavImage(1, 0, 8000, 16, "ab"), "unsupported channel count"},
      {wavImage(1, 65, 8000, 16, "ab"), "unsupported channel count"},
      {wavImage(1, 1, 0, 16, "ab"), "the sample rate is 0"},
      {std::string("RIFF\x10\0\0\0WAVEdata\x02\0\0\0ab", 22), "the data chunk comes before the format chunk"},
      {std::string("RIFF\x10\0\0\0WAVEfmt \x04\0\0\0abcd", 24), "the format chunk is too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Result<WavAudio> read = parseWav(c.image);
    // A failure here ends the whole test, so error() is read only from a failed result.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(WavFile, RecordsRoundedClippedSamplesWithAValidHeaderAfterEveryAppend) {
  test_support::TempDirectory folder;
  const std::string path = folder / "speech.wav";
  Result<WavRecorder> made = WavRecorder::create(path, 24000);
  ASSERT_TRUE(made.ok()) << made.error();
  WavRecorder recorder = std::move(made).value();
  // Values beyond full scale clip to -32768 and 32767, and 0.49 of a step in the second batch
  // rounds to 0.
  const float first[] = {1000 / 32768.0f, -1.5f, 2.0f};
  ASSERT_TRUE(recorder.append(first, 3));
  const float second[] = {-1000 / 32768.0f, 0.49f / 32768.0f};
  ASSERT_TRUE(recorder.append(second, 2));
  EXPECT_EQ(recorder.frames(), 5u);

  // The recorder is still open here, so append itself must have put samples and header sizes into
  // the file.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 44 header bytes, then five mono samples of two bytes.
  ASSERT_EQ(bytes.size(), 44u + 10u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // 54 bytes in the file less the first 8.
  EXPECT_EQ(bytes.substr(4, 4), le(46, 4));
  EXPECT_EQ(bytes.substr(40, 4), le(10, 4));
  Result<WavAudio> back = parseWav(bytes);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value().sampleRate, 24000);
  std::vector<int> values;
  // Scaling by a power of two is exact, so the truncating cast loses nothing.
  for (float value : back.value().samples) values.push_back(static_cast<int>(value * 32768.0f));
  EXPECT_EQ(values, (std::vector<int>{1000, -32768, 32767, -1000, 0}));
}

TEST(WavFile, RecordedSampleTakesSpeechBackExactly) {
  for (int value : {-32768, -1, 0, 1, 12345, 32767}) {
    EXPECT_EQ(recordedSample(static_cast<float>(value) / 32768.0f), value);
  }
  // Infinity becomes silence and is not clipped to full scale like 2.0 above.
  EXPECT_EQ(recordedSample(INFINITY), 0);
}

}  // namespace
}  // namespace orvanel::platform::sim
