// Chooses the audio layer of a process from its environment.
#pragma once

#include <memory>

#include "base/environment.h"
#include "base/result.h"
#include "platform/audio/audio_layer.h"
#include "base/clock.h"

namespace orvanel::platform {

// ORVANEL_AUDIO unset, empty or "pulse": the PulseAudio backend (its server as libpulse
// finds it). "none": no device. "sim:" followed by an absolute path: the simulated device
// described by that JSON file, running on `clock` on a thread of its own. Any other value,
// a relative path, or a description or input file that cannot be read is an error naming
// the variable or the file; there is no fallback. `clock` must outlive the layer.
Result<std::unique_ptr<AudioLayer>> audioFromEnvironment(const Environment& environment, const Clock& clock);

}  // namespace orvanel::platform
