// The audio layer: the microphone and speech engine the app's audio runs on, and
// independent output streams for effects and voice samples. Backends: the simulated
// device, PulseAudio, and none.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanel::platform {

// The format the input device reports and delivers.
struct AudioInputFormat {
  double sampleRate = 0.0;
  int channels = 0;
};

// One buffer of captured audio: `frames` frames of `channels` interleaved float samples.
// With no channel there is no sample data.
struct CaptureBuffer {
  std::span<const float> interleaved;
  std::size_t frames = 0;
  int channels = 0;
  double sampleRate = 0.0;
};

// One engine: capture with optional echo cancellation, and a speech output of float32 mono
// at 24,000 Hz. A fresh engine is made for every setup. All members but the tap and the
// notices are called from one thread at a time (the owner's serial queue).
class AudioEngine {
 public:
  using Tap = std::function<void(const CaptureBuffer& buffer)>;

  virtual ~AudioEngine() = default;

  // Asks for echo cancellation on or off; the refusal's text when the device refuses.
  virtual std::optional<std::string> setVoiceProcessing(bool on) = 0;
  // Whether echo cancellation is active on the input.
  virtual bool voiceProcessingEnabled() const = 0;
  virtual AudioInputFormat inputFormat() const = 0;

  // Delivers captured buffers of exactly `frames` frames to `tap`, on the backend's own
  // audio thread, while the engine runs. Replaces any earlier tap.
  virtual void installTap(std::size_t frames, Tap tap) = 0;
  // Removes the tap; once this returns the tap is no longer called.
  virtual void removeTap() = 0;

  // Starts the engine; the failure's text when it does not start.
  virtual std::optional<std::string> start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;

  // Connects the speech output to the engine.
  virtual void attachSpeaker() = 0;
  // Queues samples after those already queued; `played` runs (on any thread) once they
  // have sounded or when they are discarded by `stopSpeaker`.
  virtual void scheduleSpeech(std::vector<float> samples, std::function<void()> played) = 0;
  // Silences the speech output at once and discards everything queued.
  virtual void stopSpeaker() = 0;
  virtual void playSpeaker() = 0;
  virtual bool speakerPlaying() const = 0;

  // `handler` runs, on any thread, when the engine stops by itself because the devices
  // changed. Setting another handler (or none) replaces it.
  virtual void setStoppedHandler(std::function<void()> handler) = 0;
};

// An output stream apart from any engine, float32 mono.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Queues samples after those already queued.
  virtual void write(std::span<const float> samples) = 0;
  // Discards everything queued at once.
  virtual void flush() = 0;
  // Asks for a notice once everything queued has played.
  virtual void drain() = 0;
  // `ok` true: a drain finished; false: the stream failed and plays nothing more. Runs on
  // any thread.
  std::function<void(bool ok)> onDrained = [](bool) {};
};

class AudioLayer {
 public:
  virtual ~AudioLayer() = default;
  virtual std::unique_ptr<AudioEngine> freshEngine() = 0;
  // Opens the output stream `name` ("effects" or "preview") at `sampleRate`; nothing, with
  // the reason in `error`, when no output can be made.
  virtual std::unique_ptr<AudioOutput> openOutput(const std::string& name, double sampleRate,
                                                  std::string& error) = 0;
  // Whether a microphone can be heard now: the device answers and has an input. Asked
  // from the main thread, about once a second while a permission check polls; it may
  // block briefly on the device.
  virtual bool inputAvailable() { return true; }
};

// The layer with no device: every start fails with "no audio device" and no output opens.
class NoAudio final : public AudioLayer {
 public:
  std::unique_ptr<AudioEngine> freshEngine() override;
  std::unique_ptr<AudioOutput> openOutput(const std::string& name, double sampleRate,
                                          std::string& error) override;
  bool inputAvailable() override { return false; }
};

}  // namespace orvanel::platform
