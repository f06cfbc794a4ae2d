// Fuzzes the simulated audio device's description (ORVANEL_AUDIO=sim:PATH). An accepted
// description keeps its reported format within the bounds the device can deliver, absolute
// paths only, and its changes in time order.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/audio/sim/sim_audio_config.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::platform::sim;
  orvanel::Result<SimAudioConfig> config = parseSimAudioConfig(orvanel::fuzz::text(data, size));
  if (!config.ok()) return 0;
  const SimAudioConfig& c = config.value();
  orvanel::fuzz::require(!c.inputRate || (std::isfinite(*c.inputRate) && std::fabs(*c.inputRate) <= 1e6),
                         "an input rate out of range was accepted");
  orvanel::fuzz::require(!c.inputChannels || (*c.inputChannels >= -64 && *c.inputChannels <= 64),
                         "a channel count out of range was accepted");
  orvanel::fuzz::require(!c.input || c.input->starts_with("/"), "a relative input path was accepted");
  orvanel::fuzz::require(!c.outputDir || c.outputDir->starts_with("/"), "a relative output folder was accepted");
  for (std::size_t i = 0; i < c.changes.size(); ++i) {
    orvanel::fuzz::require(std::isfinite(c.changes[i].at) && c.changes[i].at >= 0, "a change time out of range");
    orvanel::fuzz::require(i == 0 || c.changes[i - 1].at <= c.changes[i].at, "changes out of time order");
  }
  return 0;
}
