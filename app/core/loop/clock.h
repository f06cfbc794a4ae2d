// Clock: the two times the app reads. Every wait, delay and silence is measured on the
// monotonic time; the wall time only dates log lines.
#pragma once

#include <chrono>

namespace orvanel::app {

using Duration = std::chrono::nanoseconds;
using MonotonicTime = std::chrono::nanoseconds;  // since an arbitrary fixed start
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Never goes backwards; unaffected by changes of the wall clock.
  virtual MonotonicTime monotonicNow() const = 0;
  virtual WallTime wallNow() const = 0;
};

// The machine's clocks; `speed` > 1 makes monotonic time pass that many times faster
// (a debugging aid for watching long waits in a short run).
class SystemClock final : public Clock {
 public:
  explicit SystemClock(double speed = 1.0);
  MonotonicTime monotonicNow() const override;
  WallTime wallNow() const override;

 private:
  double speed_;
  std::chrono::steady_clock::time_point start_;
};

// Converts seconds to a Duration, saturating instead of overflowing.
Duration seconds(double value);

}  // namespace orvanel::app
