// WAV files of the simulated device: the microphone's input (16-bit PCM or 32-bit float,
// any rate and channel count) and the recordings of what its outputs played.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace orvanel::platform::sim {

struct WavAudio {
  double sampleRate = 0.0;
  int channels = 0;
  std::vector<float> samples;  // interleaved, in [-1, 1]
};

// Reads a RIFF WAVE image of 16-bit PCM or 32-bit float samples (plain or extensible
// format). A data chunk that claims more bytes than the image holds is cut to what is
// there, and a trailing partial frame is ignored. Errors name what is wrong.
Result<WavAudio> parseWav(std::string_view image);

// A 16-bit PCM mono WAV file that grows as samples are appended; its header is valid after
// every append. Floats become round(x·32768), clipped to 16 bits.
class WavRecorder {
 public:
  // Creates (or truncates) `path`; errors are "<path>: <text>".
  static Result<WavRecorder> create(const std::string& path, std::uint32_t sampleRate);

  // Appends samples and rewrites the sizes in the header; false when a write failed.
  bool append(const float* samples, std::size_t count);
  std::uint64_t frames() const { return dataBytes_ / 2; }

 private:
  WavRecorder(UniqueFd fd, std::uint32_t sampleRate) : fd_(std::move(fd)), sampleRate_(sampleRate) {}
  bool writeHeader();

  UniqueFd fd_;
  std::uint32_t sampleRate_;
  std::uint64_t dataBytes_ = 0;
};

// The 16-bit value a float sample is recorded as.
std::int16_t recordedSample(float value);

}  // namespace orvanel::platform::sim
