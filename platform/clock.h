// Clock: the time source injected into everything that measures ages or waits, so that
// time-dependent logic can run on a simulated clock.
#pragma once

#include <cstdint>

namespace orvanel::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic uptime in nanoseconds; it does not advance while the machine sleeps.
  virtual std::uint64_t uptimeNanoseconds() = 0;
  // Wall-clock time in nanoseconds since 1970-01-01 00:00:00 UTC (may be negative).
  virtual std::int64_t wallNanoseconds() = 0;
  // Blocks (or, on a simulated clock, advances) for the given time.
  virtual void sleep(std::uint64_t nanoseconds) = 0;
};

// The real clock: CLOCK_MONOTONIC for uptime (stopped during suspend), CLOCK_REALTIME for
// wall time, nanosleep for sleeping. Stateless; one instance may serve every thread.
class SystemClock final : public Clock {
 public:
  std::uint64_t uptimeNanoseconds() override;
  std::int64_t wallNanoseconds() override;
  void sleep(std::uint64_t nanoseconds) override;
};

}  // namespace orvanel::platform
