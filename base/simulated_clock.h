// SimulatedClock: a Clock that moves only when told to or when something sleeps on it, so
// that time-dependent logic runs in tests without waiting. One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/clock.h"

namespace orvanel {

class SimulatedClock final : public Clock {
 public:
  // Starts at the given monotonic and wall times.
  explicit SimulatedClock(MonotonicTime monotonic = std::chrono::seconds(1),
                          WallTime wall = WallTime(Duration(1'700'000'000'000'000'000)))
      : monotonic_(monotonic), wall_(wall) {}

  MonotonicTime monotonicNow() const override { return monotonic_; }
  WallTime wallNow() const override { return wall_; }
  // Advances both times by `duration` at once and returns.
  void sleepFor(Duration duration) const override {
    monotonic_ += duration;
    wall_ += duration;
    ++sleeps_;
  }

  // Advances both times by `duration` without counting a sleep.
  void advance(Duration duration) {
    monotonic_ += duration;
    wall_ += duration;
  }
  // How many times something slept on the clock.
  std::uint64_t sleeps() const { return sleeps_; }

 private:
  // Mutable: sleeping is a read of the clock's time that a simulated clock answers by moving.
  mutable MonotonicTime monotonic_;
  mutable WallTime wall_;
  mutable std::uint64_t sleeps_ = 0;
};

}  // namespace orvanel
