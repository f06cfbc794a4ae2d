// The layer without a device.
#include "platform/audio/audio_layer.h"

namespace orvanel::platform {
namespace {

// Stands in where there is no sound device: engines can be made and set up, but start and
// openOutput fail with the text below.
constexpr char kNoDevice[] = "no audio device";

class NoAudioEngine final : public AudioEngine {
 public:
  // Not a refusal, yet voiceProcessingEnabled stays false.
  std::optional<std::string> setVoiceProcessing(bool) override { return std::nullopt; }
  bool voiceProcessingEnabled() const override { return false; }
  AudioInputFormat inputFormat() const override { return {48000.0, 1}; }
  void installTap(std::size_t, Tap) override {}
  void removeTap() override {}
  std::optional<std::string> start() override { return kNoDevice; }
  void stop() override {}
  bool isRunning() const override { return false; }
  void attachSpeaker() override {}
  void scheduleSpeech(std::vector<float>, std::function<void()> played) override {
    // Reports the buffer as played at once, inside the call, so code waiting for its speech goes
    // on; an empty callback is skipped, as calling it would throw.
    if (played) played();
  }
  void stopSpeaker() override {}
  void playSpeaker() override {}
  bool speakerPlaying() const override { return false; }
  void setStoppedHandler(std::function<void()>) override {}
};

}  // namespace

std::unique_ptr<AudioEngine> NoAudio::freshEngine() { return std::make_unique<NoAudioEngine>(); }

std::unique_ptr<AudioOutput> NoAudio::openOutput(const std::string&, double, std::string& error) {
  error = kNoDevice;
  return nullptr;
}

}  // namespace orvanel::platform
