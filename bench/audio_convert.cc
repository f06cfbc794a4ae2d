// The microphone conversion's cost per 100 ms buffer at 48 kHz and 44.1 kHz, next to a
// memcpy of the same buffer (for regressions only; one line per rate).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/speech/audio/mic_conversion.h"

// For each sample rate, times 20,000 conversions of one quiet sine buffer to wire bytes, then as
// many plain copies of it, and prints the mean time of each.
int main() {
  constexpr int kRounds = 20000;
  for (double rate : {48000.0, 44100.0}) {
    // A tenth of a second: 4800 frames at 48 kHz, 4410 at 44.1 kHz.
    const auto frames = static_cast<std::size_t>(rate / 10);
    std::vector<float> buffer(frames);
    for (std::size_t i = 0; i < frames; ++i) buffer[i] = 0.05f * std::sin(0.0576f * static_cast<float>(i));
    std::vector<float> copy(frames);
    // One state serves all rounds of a rate, as in a continuous stream, and the next rate starts
    // with a new one.
    orvanel::app::MicConversionState state;
    std::size_t samples = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
      // The sizes are summed and printed, so the conversion's result is used.
      samples += orvanel::app::wireBytes(orvanel::app::convertMicBuffer(state, buffer, rate)).size();
    }
    const auto converted = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
      std::memcpy(copy.data(), buffer.data(), frames * sizeof(float));
      // Feeding a copied value back into the source makes each memcpy depend on the one before, so
      // the copies cannot be folded into one.
      buffer[static_cast<std::size_t>(round) % frames] += copy[0] * 1e-9f;
    }
    const auto copied = std::chrono::steady_clock::now();
    const double convertUs = std::chrono::duration<double, std::micro>(converted - start).count() / kRounds;
    const double copyUs = std::chrono::duration<double, std::micro>(copied - converted).count() / kRounds;
    std::printf("conversion %.0f Hz: %.2f us per 100 ms buffer (memcpy %.3f us), %zu bytes out\n", rate, convertUs,
                copyUs, samples / kRounds);
  }
  return 0;
}
