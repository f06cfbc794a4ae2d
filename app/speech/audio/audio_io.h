// AudioIO: the app's one audio engine. Captures the microphone with echo cancellation,
// hands it on as 24 kHz 16-bit mono chunks of about 100 ms, plays the assistant's speech
// chunk by chunk, reports when speech sounds, and survives device changes.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/log/app_log.h"
#include "base/clock.h"
#include "app/core/loop/main_loop.h"
#include "app/speech/audio/task_queue.h"
#include "platform/audio/audio_layer.h"

namespace orvanel::app {

using AudioBytes = std::vector<std::byte>;
struct TapState;

// The sink the voice session plays the assistant's speech through.
class SpeechOutput {
 public:
  virtual ~SpeechOutput() = default;
  // Plays one chunk of wire-format speech after the chunks already given.
  virtual void play(const AudioBytes& chunk) = 0;
  // Silences at once all speech given so far.
  virtual void flush() = 0;
};

class AudioIO final : public SpeechOutput {
 public:
  // `layer`, `loop`, `clock` and the log behind `trace` must outlive this object. Engine
  // work runs on `queue`, which this object owns and shuts down first when destroyed.
  AudioIO(platform::AudioLayer& layer, std::unique_ptr<TaskQueue> queue, MainLoop& loop,
          const Clock& clock, Trace trace);
  ~AudioIO() override;
  AudioIO(const AudioIO&) = delete;
  AudioIO& operator=(const AudioIO&) = delete;

  // The name of the engine's queue.
  static constexpr char kQueueName[] = "org.orvanel.corvantis.audio";

  // Starts capture on the queue, then calls `completion` on the loop with whether it runs.
  void startAsync(std::function<void(bool)> completion);
  void stopAsync();
  // Stops capturing, then calls `completion` on the loop once the engine has stopped.
  void stopAsync(std::function<void()> completion);
  void playAsync(AudioBytes chunk);
  void flushAsync();
  void play(const AudioBytes& chunk) override { playAsync(chunk); }
  void flush() override { flushAsync(); }

  // Read from any thread; they change on the queue.
  bool running() const { return running_.load(); }
  bool echoCancelled() const { return echoCancelled_.load(); }
  bool muted() const { return muted_.load(); }
  // While true, microphone buffers are dropped before conversion.
  void setMuted(bool muted) { muted_.store(muted); }

  // Set and called on the loop. Chunks arrive in capture order.
  std::function<void(const AudioBytes&)> onMic = [](const AudioBytes&) {};
  // True: a speech buffer was scheduled; false: speech stopped sounding.
  std::function<void(bool)> onSpeechPlayback = [](bool) {};

 private:
  using Token = std::weak_ptr<AudioIO*>;

  // All of these run on the queue.
  bool configure(bool voiceProcessing);
  void start();
  void stop();
  void schedule(const AudioBytes& chunk);
  void stopSpeaking();
  void handleConfigurationChange();

  void onQueue(std::function<void(AudioIO&)> task);
  void onLoop(std::function<void(AudioIO&)> task);
  void reportSpeechPlayback(bool value);
  void convertOnAudioThread(const platform::CaptureBuffer& buffer, TapState& state);

  platform::AudioLayer& layer_;
  MainLoop& loop_;
  const Clock& clock_;
  Trace trace_;
  std::shared_ptr<AudioIO*> self_;

  std::unique_ptr<platform::AudioEngine> engine_;
  std::uint64_t engineNumber_ = 0;
  std::optional<MonotonicTime> restartNotBefore_;
  std::atomic<bool> running_{false};
  std::atomic<bool> muted_{false};
  std::atomic<bool> echoCancelled_{false};
  std::atomic<bool> reportedConversion_{false};
  std::int64_t speechGeneration_ = 0;
  std::int64_t pendingSpeechBuffers_ = 0;
  // Declared last: destroyed (and shut down) before anything its tasks touch.
  std::unique_ptr<TaskQueue> queue_;
};

}  // namespace orvanel::app
