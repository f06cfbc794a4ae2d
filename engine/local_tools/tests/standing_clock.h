// The clock the local-tools tests give their commands: it stands still, so no deadline
// passes unless a test moves a clock of its own.
#pragma once

#include "base/simulated_clock.h"

namespace orvanel::engine {

inline const SimulatedClock kClock;

}  // namespace orvanel::engine
