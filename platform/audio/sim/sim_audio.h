// SimAudio: the simulated audio device. The microphone hears a WAV file from the first
// capture on, then silence; every output stream records what it played to a WAV file; the
// device's time is the clock it is given, and its failures are scripted (see
// SimAudioConfig).
//
// Timing: the microphone delivers one buffer of the requested size for each buffer's length
// of clock time. A written output buffer starts when the previous one ends, or at once when
// the stream is idle, and counts as played once the clock passes its end; a flush cuts the
// playing buffer at the present time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/audio/audio_layer.h"
#include "platform/audio/sim/sim_audio_config.h"
#include "platform/audio/sim/wav_file.h"
#include "base/clock.h"

namespace orvanel::platform::sim {

class SimEngine;
class SimOutput;
struct SimStream;

class SimAudio final : public AudioLayer {
 public:
  // Reads the input WAV (at most 64 MiB) and makes the device. `clock` must outlive it.
  // With `threaded` a device thread of its own runs the device (captures, played buffers,
  // changes, all delivered on that thread); otherwise nothing happens until the owner calls
  // runDue(). Errors name the file and the problem.
  static Result<std::unique_ptr<SimAudio>> create(SimAudioConfig config, const Clock& clock, bool threaded);
  ~SimAudio() override;
  SimAudio(const SimAudio&) = delete;
  SimAudio& operator=(const SimAudio&) = delete;

  std::unique_ptr<AudioEngine> freshEngine() override;
  std::unique_ptr<AudioOutput> openOutput(const std::string& name, double sampleRate,
                                          std::string& error) override;

  // Runs everything that is due at the clock's present time.
  void runDue();

  // The format every engine reports.
  AudioInputFormat format() const { return format_; }

 private:
  friend class SimEngine;
  friend class SimOutput;

  SimAudio(SimAudioConfig config, const Clock& clock, std::optional<WavAudio> input);
  // The simulated devices count in integer nanoseconds of the clock.
  std::uint64_t now() { return static_cast<std::uint64_t>(clock_.monotonicNow().count()); }
  // The recorder of stream `name`; none without an output folder.
  WavRecorder* recorder(const std::string& name, double sampleRate);
  float inputSample(std::uint64_t frame, int channel) const;
  void deviceThread();

  SimAudioConfig config_;
  const Clock& clock_;
  std::optional<WavAudio> input_;
  AudioInputFormat format_;
  std::uint64_t origin_;
  std::optional<std::uint64_t> captureOrigin_;
  std::size_t nextChange_ = 0;

  // Guards everything below and every engine and output; callbacks run with it held, so
  // they may call back into the device.
  std::recursive_mutex mutex_;
  std::vector<SimEngine*> engines_;  // oldest first
  std::set<SimOutput*> outputs_;
  std::map<std::string, std::unique_ptr<WavRecorder>> recorders_;

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace orvanel::platform::sim
