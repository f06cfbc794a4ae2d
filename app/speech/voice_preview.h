// VoicePreview: plays a voice sample (wire-format speech) apart from the audio engine,
// through the layer's "preview" stream, and tells the caller when it has ended. Main loop
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "platform/audio/audio_layer.h"

namespace orvanel::app {

struct VoicePreviewError {
  std::string domain;
  int code = 0;
  std::string message;
  bool operator==(const VoicePreviewError&) const = default;
};

// The samples of a WAV image of 16-bit PCM mono, as floats s/32768; none when the header is
// not one this system writes. A trailing odd byte is ignored.
std::optional<std::vector<float>> readWavSamples(std::span<const std::byte> image);

class VoicePreview {
 public:
  inline static const std::string kTooLongText = "The sample is too long to play.";

  // `layer` and `loop` must outlive this object.
  VoicePreview(platform::AudioLayer& layer, MainLoop& loop);
  ~VoicePreview();
  VoicePreview(const VoicePreview&) = delete;
  VoicePreview& operator=(const VoicePreview&) = delete;

  // Stops any sample first (its onFinish runs), then plays `audio`. On success `onFinish`
  // runs exactly once, on the loop, when the sample ends, is stopped or is replaced. On
  // failure it returns the error and `onFinish` is not called: "VoicePreview" code 2 for
  // audio too long for a WAV header, "AudioDevice" when no output can be made.
  std::optional<VoicePreviewError> play(std::span<const std::byte> audio, std::function<void()> onFinish);
  // Stops the sample now playing, if any, and calls its onFinish.
  void stop();
  bool playing() const { return static_cast<bool>(output_); }

  // The sound effects' speech flag: true when a sample starts, false when it stops.
  std::function<void(bool)> setSpeechPlaying = [](bool) {};

 private:
  platform::AudioLayer& layer_;
  MainLoop& loop_;
  std::unique_ptr<platform::AudioOutput> output_;
  std::function<void()> completion_;
  std::uint64_t sampleNumber_ = 0;
  // Notices from the output hold this weakly; they may arrive on any thread.
  std::shared_ptr<VoicePreview*> self_;
};

}  // namespace orvanel::app
