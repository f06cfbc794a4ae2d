// Backend selection: exactly one audio backend per process, never a silent fallback.
#include "platform/audio/audio_selection.h"

#include "base/regular_file.h"
#include "platform/audio/pulse_audio.h"
#include "platform/audio/sim/sim_audio.h"

namespace orvanel::platform {
namespace {

// Exact backend names are matched first and the "sim:" prefix last, so an unknown value ends in an
// error and not in a default. A simulated device is built in stages, each needing the one before:
// read the description, parse it, create the device. The first stage to fail ends the selection
// with its error.
constexpr std::uint64_t kMaxDescriptionBytes = 1024 * 1024;

}  // namespace

Result<std::unique_ptr<AudioLayer>> audioFromEnvironment(const Environment& environment, const Clock& clock) {
  const std::string choice = lookup(environment, "ORVANEL_AUDIO").value_or("");
  if (choice.empty() || choice == "pulse") return std::unique_ptr<AudioLayer>(std::make_unique<PulseAudio>());
  if (choice == "none") return std::unique_ptr<AudioLayer>(std::make_unique<NoAudio>());
  constexpr std::string_view kSimPrefix = "sim:";
  if (!choice.starts_with(kSimPrefix)) {
    return Error{"ORVANEL_AUDIO must be pulse, none or sim: followed by an absolute path, not " + choice};
  }
  // "sim:/tmp/a.json" leaves "/tmp/a.json"; "sim:a.json" and a bare "sim:" fail the next check.
  const std::string path = choice.substr(kSimPrefix.size());
  if (!path.starts_with("/")) return Error{"ORVANEL_AUDIO names a description by a relative path: " + path};
  Result<std::string> text = readRegularFile(path, kMaxDescriptionBytes);
  if (!text.ok()) return Error{text.error()};
  Result<sim::SimAudioConfig> config = sim::parseSimAudioConfig(text.value());
  // The path is added here, while read and create errors pass on as they are.
  if (!config.ok()) return Error{path + ": " + config.error()};
  Result<std::unique_ptr<sim::SimAudio>> device = sim::SimAudio::create(std::move(config).value(), clock, true);
  if (!device.ok()) return Error{device.error()};
  return std::unique_ptr<AudioLayer>(std::move(device).value());
}

}  // namespace orvanel::platform
