// SteppingClock: a clock for tests that count or act on the readings of the code under test.
// Each reading moves its time by a set step first; a hook may run at every monotonic reading.
// One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/clock.h"

namespace orvanel::knowledge::testing {

class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(MonotonicTime monotonic = MonotonicTime(0),
                         WallTime wall = WallTime(std::chrono::seconds(1767225600)))
      : monotonic_(monotonic), wall_(wall) {}

  // Moves monotonic time by monotonicStep, counts the reading, runs onMonotonicReading with
  // the count (from 1), then answers the time.
  MonotonicTime monotonicNow() const override {
    monotonic_ += monotonicStep;
    ++monotonicReadings_;
    if (onMonotonicReading) onMonotonicReading(monotonicReadings_);
    return monotonic_;
  }
  // Moves wall time by wallStep, counts the reading, then answers the time (wallSource's
  // plus wallOffset, when a source is set).
  WallTime wallNow() const override {
    ++wallReadings_;
    wall_ += wallStep;
    return wallSource != nullptr ? wallSource->wallNow() + wallOffset : wall_;
  }
  // Advances both times at once and returns.
  void sleepFor(Duration duration) const override {
    monotonic_ += duration;
    wall_ += duration;
  }

  void setMonotonic(MonotonicTime at) { monotonic_ = at; }
  // Moves both times without a reading.
  void advance(Duration duration) {
    monotonic_ += duration;
    wall_ += duration;
  }
  std::uint64_t monotonicReadings() const { return monotonicReadings_; }
  std::uint64_t wallReadings() const { return wallReadings_; }

  Duration monotonicStep{0};
  Duration wallStep{0};
  const Clock* wallSource = nullptr;
  Duration wallOffset{0};
  std::function<void(std::uint64_t reading)> onMonotonicReading;

 private:
  // Mutable: a reading is what moves this clock.
  mutable MonotonicTime monotonic_;
  mutable WallTime wall_;
  mutable std::uint64_t monotonicReadings_ = 0;
  mutable std::uint64_t wallReadings_ = 0;
};

}  // namespace orvanel::knowledge::testing
