// Fuzzes the WAV reader of the simulated microphone's input file. A read file holds whole
// frames of a channel count it accepts, every sample within [-1, 1].
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/audio/sim/wav_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvanel::Result<orvanel::platform::sim::WavAudio> audio =
      orvanel::platform::sim::parseWav(orvanel::fuzz::text(data, size));
  if (audio.ok()) {
    const auto& read = audio.value();
    orvanel::fuzz::require(read.channels >= 1 && read.channels <= 64, "a channel count out of range was accepted");
    orvanel::fuzz::require(read.sampleRate > 0, "a sample rate of 0 was accepted");
    orvanel::fuzz::require(read.samples.size() % static_cast<std::size_t>(read.channels) == 0, "a partial frame was kept");
    orvanel::fuzz::require(read.samples.size() * 2 <= size, "more samples than the input holds");
    for (float sample : read.samples) {
      orvanel::fuzz::require(std::isfinite(sample) && sample >= -1.0f && sample <= 1.0f, "a sample outside [-1, 1]");
    }
  }
  return 0;
}
