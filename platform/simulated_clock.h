// SimulatedClock: a Clock that moves only when told to or when something sleeps on it, so
// that time-dependent logic runs in tests without waiting. One thread at a time.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace orvanel::platform {

class SimulatedClock final : public Clock {
 public:
  // Starts at the given uptime and wall time (nanoseconds).
  explicit SimulatedClock(std::uint64_t uptime = 1'000'000'000,
                          std::int64_t wall = 1'700'000'000'000'000'000)
      : uptime_(uptime), wall_(wall) {}

  std::uint64_t uptimeNanoseconds() override { return uptime_; }
  std::int64_t wallNanoseconds() override { return wall_; }
  // Advances both times by the given span at once and returns.
  void sleep(std::uint64_t nanoseconds) override {
    advance(nanoseconds);
    ++sleeps_;
  }

  void advance(std::uint64_t nanoseconds) {
    uptime_ += nanoseconds;
    wall_ += static_cast<std::int64_t>(nanoseconds);
  }
  // How many times something slept on the clock.
  std::uint64_t sleeps() const { return sleeps_; }

 private:
  std::uint64_t uptime_;
  std::int64_t wall_;
  std::uint64_t sleeps_ = 0;
};

}  // namespace orvanel::platform
