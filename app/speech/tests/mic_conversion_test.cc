#include "app/speech/audio/mic_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvanel::app {
namespace {

TEST(MicConversion, ConvertsKnownSampleTables) {
  struct Case {
    const char* name;
    std::vector<float> input;
    std::vector<std::int16_t> expected;
  };
  const std::vector<Case> cases = {
      // Window 2: the first output averages with the silent last sample.
      {"alternating", {0.1f, 0.3f, 0.1f, 0.3f}, {6553, 26213}},
      {"steady 0.1", {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, {6553, 13106, 13106}},
      {"loud clips to the top", {0.25f, 0.25f, 0.9f, 0.9f}, {16383, 32767}},
      {"negative never reaches -32768", {-0.3f, -0.3f, -1.0f, -1.0f}, {-19660, -32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MicConversionState state;
    EXPECT_EQ(convertMicBuffer(state, c.input, 48000.0), c.expected);
    EXPECT_EQ(state.resamplePosition, 0.0);
    EXPECT_EQ(state.lastSample, c.input.back());
  }
}

TEST(MicConversion, GivesTwentyFourHundredSamplesPerHundredMillisecondsAtEveryRate) {
  struct Case {
    double rate;
    std::size_t frames;
  };
  for (const Case c : {Case{48000, 4800}, Case{44100, 4410}, Case{32000, 3200}, Case{24000, 2400},
                       Case{16000, 1600}}) {
    SCOPED_TRACE(c.rate);
    MicConversionState state;
    const std::vector<float> buffer(c.frames, 0.1f);
    for (int i = 0; i < 10; ++i) {
      const auto out = convertMicBuffer(state, buffer, c.rate);
      EXPECT_EQ(out.size(), 2400u) << "buffer " << i;
      // The grid carries over: never a whole output step left over.
      EXPECT_GE(state.resamplePosition, 0.0);
      EXPECT_LT(state.resamplePosition, c.rate / kWireSampleRate);
    }
  }
}

TEST(MicConversion, CarriesTheGridAcrossBuffersAsOneLongBufferWould) {
  // Odd cuts leave the next output one frame into the following buffer, and even ones make
  // its window reach back to the previous buffer's last sample.
  std::vector<float> ramp(4800);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 97) / 400.0f;
  MicConversionState whole;
  const auto expected = convertMicBuffer(whole, ramp, 48000.0);
  MicConversionState split;
  std::vector<std::int16_t> actual;
  const std::pair<std::size_t, std::size_t> parts[] = {{0, 1000}, {1000, 2001}, {2001, 2002}, {2002, 4800}};
  for (const auto& [begin, end] : parts) {
    auto part = convertMicBuffer(split, std::span(ramp).subspan(begin, end - begin), 48000.0);
    actual.insert(actual.end(), part.begin(), part.end());
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(split.resamplePosition, whole.resamplePosition);
}

TEST(MicConversion, BelowTheWireRateRepeatsTheSampleAtOrBeforeEachPosition) {
  // Window 1 at 16 kHz: every output is exactly four times one input sample, never an average.
  std::vector<float> ramp(1600);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 8192.0f;
  const auto scaled = [&](std::size_t index) {
    const float value = ramp[index] * kMicGain;
    return value >= 1.0f ? std::int16_t{32767} : static_cast<std::int16_t>(value * 32767.0f);
  };
  MicConversionState state;
  const auto out = convertMicBuffer(state, ramp, 16000.0);
  ASSERT_EQ(out.size(), 2400u);
  for (std::size_t k = 0; k < out.size(); ++k) {
    // The position is k * 2/3 up to the rounding of its running sum.
    const auto at = static_cast<std::size_t>(static_cast<double>(k) * 2.0 / 3.0 + 1e-9);
    const bool copied = out[k] == scaled(at) || (at > 0 && out[k] == scaled(at - 1));
    ASSERT_TRUE(copied) << "sample " << k << " is " << out[k];
    if (k > 0) {
      ASSERT_GE(out[k], out[k - 1]);
    }
  }
}

TEST(MicConversion, AWindowReachesBackIntoThePreviousBuffer) {
  MicConversionState state;
  (void)convertMicBuffer(state, std::vector<float>{0.0f, 0.2f}, 48000.0);
  ASSERT_EQ(state.lastSample, 0.2f);
  // The first output of the next buffer averages its sample 0 with the last of the previous.
  const auto out = convertMicBuffer(state, std::vector<float>{0.0f, 0.0f}, 48000.0);
  EXPECT_EQ(out, std::vector<std::int16_t>{13106});
}

TEST(MicConversion, DropsEmptyBuffersAndBrokenRatesWithoutTouchingTheState) {
  for (const double rate : {48000.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(rate);
    MicConversionState state{0.5, 0.25f};
    const std::vector<float> samples = rate == 48000.0 ? std::vector<float>{} : std::vector<float>{0.1f};
    EXPECT_TRUE(convertMicBuffer(state, samples, rate).empty());
    EXPECT_EQ(state.resamplePosition, 0.5);
    EXPECT_EQ(state.lastSample, 0.25f);
  }
}

TEST(MicConversion, WritesSamplesLittleEndian) {
  const std::vector<std::int16_t> samples = {6553, -2, 32767};
  const auto bytes = wireBytes(samples);
  const std::vector<std::byte> expected = {std::byte{0x99}, std::byte{0x19}, std::byte{0xfe},
                                           std::byte{0xff}, std::byte{0xff}, std::byte{0x7f}};
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace orvanel::app
