// FakeAudio: a scripted audio layer for unit tests. Nothing happens by itself: the test
// delivers captured buffers, finishes played speech and stops engines, all on its own
// thread, and reads what each engine was asked to do.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_layer.h"

namespace orvanel::platform {

// What the next engines made by a FakeAudio do.
struct FakeAudioScript {
  AudioInputFormat format{48000.0, 1};
  std::optional<std::string> voiceProcessingRefusal;
  // Start failure texts, taken one per start in order; an empty entry starts.
  std::deque<std::optional<std::string>> startResults;
  // Start fails with this text whenever voice processing is on.
  std::optional<std::string> failWithVoiceProcessing;
  bool stopAfterAttach = false;
};

class FakeAudioEngine final : public AudioEngine {
 public:
  explicit FakeAudioEngine(FakeAudioScript& script) : script_(script) {}

  std::optional<std::string> setVoiceProcessing(bool on) override;
  bool voiceProcessingEnabled() const override { return voiceProcessing_; }
  AudioInputFormat inputFormat() const override { return script_.format; }
  void installTap(std::size_t frames, Tap tap) override;
  void removeTap() override;
  std::optional<std::string> start() override;
  void stop() override { running_ = false; }
  bool isRunning() const override { return running_; }
  void attachSpeaker() override;
  void scheduleSpeech(std::vector<float> samples, std::function<void()> played) override;
  void stopSpeaker() override;
  void playSpeaker() override { speakerPlaying_ = true; }
  bool speakerPlaying() const override { return speakerPlaying_; }
  void setStoppedHandler(std::function<void()> handler) override { stoppedHandler_ = std::move(handler); }

  // Delivers one captured buffer to the tap, when one is installed and the engine runs.
  void capture(std::span<const float> interleaved, std::size_t frames, int channels);
  // Plays out the oldest queued speech buffer.
  bool finishOldestSpeech();
  // Stops the engine as a device change does and posts the notice.
  void changeDevices(bool restartSucceeds);

  std::size_t tapFrames() const { return tapFrames_; }
  bool hasTap() const { return static_cast<bool>(tap_); }
  std::size_t queuedSpeech() const { return speech_.size(); }
  // Every sample that was scheduled, in order.
  const std::vector<float>& scheduledSamples() const { return scheduled_; }

 private:
  FakeAudioScript& script_;
  bool voiceProcessing_ = false;
  bool running_ = false;
  bool speakerPlaying_ = false;
  bool restartRefused_ = false;
  bool attached_ = false;
  std::size_t tapFrames_ = 0;
  Tap tap_;
  std::function<void()> stoppedHandler_;
  std::deque<std::function<void()>> speech_;
  std::vector<float> scheduled_;
};

// An output stream that keeps what was written, under its name in the layer.
class FakeAudioOutput final : public AudioOutput {
 public:
  explicit FakeAudioOutput(std::vector<float>& written) : written_(written) {}
  void write(std::span<const float> samples) override { written_.insert(written_.end(), samples.begin(), samples.end()); }
  void flush() override {}
  void drain() override { onDrained(true); }

 private:
  std::vector<float>& written_;
};

class FakeAudio final : public AudioLayer {
 public:
  std::unique_ptr<AudioEngine> freshEngine() override;
  std::unique_ptr<AudioOutput> openOutput(const std::string& name, double sampleRate,
                                          std::string& error) override;

  FakeAudioScript script;
  // While true no output opens.
  bool refuseOutputs = false;
  // Every sample written to each output stream, by name.
  std::map<std::string, std::vector<float>> written;
  int outputsOpened = 0;
  // Every engine made, the newest last; owned by the layer's user, so only valid while alive.
  std::vector<FakeAudioEngine*> engines;
};

}  // namespace orvanel::platform
