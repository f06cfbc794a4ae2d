// The machine's clocks behind the Clock interface.
#include "app/core/loop/clock.h"

#include <cmath>
#include <limits>

namespace orvanel::app {

// Scales the steady clock's elapsed time by a speed factor and converts seconds to durations,
// while wall time passes through unscaled.
SystemClock::SystemClock(double speed)
    : speed_(speed > 0 ? speed : 1.0), start_(std::chrono::steady_clock::now()) {}

MonotonicTime SystemClock::monotonicNow() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  return std::chrono::duration_cast<MonotonicTime>(
      std::chrono::duration<double, std::nano>(static_cast<double>(elapsed.count()) * speed_));
}

WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

Duration seconds(double value) {
  // Written as a negation so that NaN also gives zero.
  if (!(value > 0)) return Duration::zero();
  const double nanos = value * 1e9;
  // Capping at half the range leaves room to add a current time to the result without overflow.
  if (nanos >= static_cast<double>(std::numeric_limits<Duration::rep>::max() / 2)) {
    return Duration(std::numeric_limits<Duration::rep>::max() / 2);
  }
  return Duration(static_cast<Duration::rep>(std::llround(nanos)));
}

}  // namespace orvanel::app
