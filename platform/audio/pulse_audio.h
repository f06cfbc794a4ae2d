// The PulseAudio backend of the audio layer, over libpulse's threaded main loop. Every
// engine and every output stream has a connection of its own; the main loop's thread is the
// engine's audio thread, where captured buffers reach the tap.
//
// Echo cancellation is the server's module-echo-cancel with its WebRTC canceller, loaded by
// the engine on the server's default devices and unloaded when the engine stops or goes.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio_layer.h"

namespace orvanel::platform {

class PulseAudio final : public AudioLayer {
 public:
  // `server` is handed to libpulse as is; empty means libpulse's own choice (PULSE_SERVER,
  // then the user's default server).
  explicit PulseAudio(std::string server = "") : server_(std::move(server)) {}

  std::unique_ptr<AudioEngine> freshEngine() override;
  // "effects" streams carry the media role "event". While this process's echo-cancelled
  // sink exists the stream plays to it, else to the default sink.
  std::unique_ptr<AudioOutput> openOutput(const std::string& name, double sampleRate,
                                          std::string& error) override;
  // The server answers and its default source exists (a monitor counts: the server offers
  // it as its input).
  bool inputAvailable() override;

 private:
  std::string server_;
};

// The names of the echo-cancel module's devices for process `pid`.
std::string echoSourceName(long pid);
std::string echoSinkName(long pid);
// The process id in a module-echo-cancel argument line whose source this system named;
// none when the line is not one of ours.
std::optional<long> echoModuleOwner(const std::string& arguments);

}  // namespace orvanel::platform
