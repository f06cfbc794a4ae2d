// The microphone conversion: turns buffers of float samples at the input device's rate
// into the speech service's wire format (16-bit signed PCM, 24,000 Hz, mono), keeping the
// output sample grid continuous across buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvanel::app {

// The wire rate every microphone chunk is converted to.
inline constexpr double kWireSampleRate = 24000.0;
// Amplification applied to the microphone signal before it becomes integers.
inline constexpr float kMicGain = 4.0f;

// What carries over from one input buffer to the next.
struct MicConversionState {
  // Position, in input frames, of the next output sample relative to the start of the next
  // input buffer.
  double resamplePosition = 0.0;
  // Last input sample of the previous buffer; stands in for indices below 0.
  float lastSample = 0.0f;
};

// Converts one buffer of first-channel samples recorded at `sampleRate` and advances
// `state`. Above 24 kHz each output sample is the moving average of the window of input
// samples ending at its position; below, it repeats the nearest earlier sample. An empty
// buffer, or a rate that is not a finite positive number, returns no samples and leaves
// `state` unchanged.
std::vector<std::int16_t> convertMicBuffer(MicConversionState& state,
                                           std::span<const float> samples, double sampleRate);

// The samples as little-endian bytes, two per sample.
std::vector<std::byte> wireBytes(std::span<const std::int16_t> samples);

}  // namespace orvanel::app
