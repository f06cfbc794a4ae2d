// The simulated audio device's description: the JSON object that ORVANEL_AUDIO=sim:PATH
// names. Every key is optional.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvanel::platform::sim {

struct SimDeviceChange {
  double at = 0.0;  // seconds on the clock since the device was made
  bool restartSucceeds = true;
};

enum class SimStart { kOk, kFailWithVoiceProcessing, kFail };

struct SimAudioConfig {
  std::optional<std::string> input;           // WAV file the microphone hears
  std::optional<double> inputRate;            // the format the device reports and delivers
  std::optional<long long> inputChannels;
  std::optional<std::string> outputDir;       // <name>.wav per output stream
  bool refuseVoiceProcessing = false;
  SimStart start = SimStart::kOk;
  bool stopAfterAttach = false;
  std::vector<SimDeviceChange> changes;       // sorted by time
};

// Reads the description. Errors name the key and what is wrong with it: a value of the
// wrong type, an unknown choice, a path that is not absolute, a rate beyond ±1,000,000 or a
// channel count beyond ±64 (a broken device may report 0 or negative values, not huge
// ones), a change time that is not a finite number of seconds at or after 0.
Result<SimAudioConfig> parseSimAudioConfig(std::string_view text);

}  // namespace orvanel::platform::sim
