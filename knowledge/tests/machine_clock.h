// machineClock: the machine's own clock, for the knowledge tests whose files carry the
// machine's times (modification times, logs written just now).
#pragma once

#include "base/clock.h"

namespace orvanel::knowledge::testing {

inline const Clock& machineClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace orvanel::knowledge::testing
