// Clock: the one time source injected into everything that measures ages, waits or dates
// something, so that time-dependent logic can run on a simulated clock (simulated_clock.h).
#pragma once

#include <chrono>
#include <cstdint>

namespace orvanel {

using Duration = std::chrono::nanoseconds;
// A span since the clock's own fixed start (the machine's start for the system clock).
using MonotonicTime = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Never goes backwards; unaffected by changes of the wall clock.
  virtual MonotonicTime monotonicNow() const = 0;
  // Time since 1970-01-01 00:00:00 UTC; may jump when the machine's clock is set.
  virtual WallTime wallNow() const = 0;
  // Returns once monotonic time has moved on by `duration`. By default it waits in short
  // real pauses until it has, however fast the clock runs; a simulated clock advances.
  virtual void sleepFor(Duration duration) const;
};

// The machine's clocks. Stateless apart from its start; one instance may serve every thread.
class SystemClock final : public Clock {
 public:
  // Monotonic time is CLOCK_MONOTONIC: since the machine started, stopped during suspend.
  SystemClock();
  // Monotonic time counts from this construction and passes `speed` (> 0, else 1) times
  // faster than real time: a debugging aid for watching long waits in a short run.
  explicit SystemClock(double speed);

  MonotonicTime monotonicNow() const override;
  WallTime wallNow() const override;
  // Sleeps for `duration` divided by the speed (EINTR retried).
  void sleepFor(Duration duration) const override;

 private:
  double speed_ = 1.0;
  // The steady reading taken as zero; the epoch of the steady clock for the first form.
  std::chrono::steady_clock::time_point start_{};
};

// Converts seconds to a Duration: zero for anything not above zero, saturating instead of
// overflowing.
Duration seconds(double value);

}  // namespace orvanel
