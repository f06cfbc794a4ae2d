// The microphone conversion; every step is in the precision the wire format was tuned
// with (float sums and gain, double positions), so outputs match bit for bit.
#include "app/speech/audio/mic_conversion.h"

#include <algorithm>
#include <cmath>

namespace orvanel::app {

std::vector<std::int16_t> convertMicBuffer(MicConversionState& state,
                                           std::span<const float> samples, double sampleRate) {
  std::vector<std::int16_t> out;
  const double ratio = sampleRate / kWireSampleRate;
  // A zero or broken rate would never advance the position; such buffers are dropped.
  if (samples.empty() || !std::isfinite(ratio) || ratio <= 0.0) return out;
  const auto n = static_cast<double>(samples.size());
  const auto window = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(ratio)));
  const float divisor = static_cast<float>(window);
  out.reserve(static_cast<std::size_t>(std::ceil(n / ratio)) + 1);
  double position = state.resamplePosition;
  while (position < n) {
    const auto base = static_cast<std::int64_t>(std::floor(position));
    float sum = 0.0f;
    for (std::int64_t k = 0; k < window; ++k) {
      const std::int64_t index = base - k;
      sum += index < 0 ? state.lastSample : samples[static_cast<std::size_t>(index)];
    }
    const float value = sum / divisor * kMicGain;
    std::int16_t sample = 32767;
    if (value < 1.0f) sample = static_cast<std::int16_t>(std::max(-1.0f, value) * 32767.0f);
    out.push_back(sample);
    position += ratio;
  }
  state.resamplePosition = position - n;
  state.lastSample = samples.back();
  return out;
}

std::vector<std::byte> wireBytes(std::span<const std::int16_t> samples) {
  std::vector<std::byte> bytes;
  bytes.reserve(samples.size() * 2);
  for (const std::int16_t sample : samples) {
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::byte>(bits & 0xff));
    bytes.push_back(static_cast<std::byte>(bits >> 8));
  }
  return bytes;
}

}  // namespace orvanel::app
