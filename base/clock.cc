// The machine's clocks behind the Clock interface.
#include "base/clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>
#include <thread>

namespace orvanel {

// One speed factor ties readings and waits together: SystemClock multiplies real elapsed time by
// it and divides sleeps by it, so 10 s at speed 5 takes about 2 s of real time. Wall time is not
// scaled.
void Clock::sleepFor(Duration duration) const {
  const MonotonicTime until = monotonicNow() + duration;
  // The clock may run faster than real time: short real waits until it has moved on.
  for (MonotonicTime now = monotonicNow(); now < until; now = monotonicNow()) {
    std::this_thread::sleep_for(std::min<Duration>(until - now, std::chrono::milliseconds(1)));
  }
}

SystemClock::SystemClock() = default;

// NaN fails the test too, so the speed is above zero and sleepFor can divide by it.
SystemClock::SystemClock(double speed)
    : speed_(speed > 0 ? speed : 1.0), start_(std::chrono::steady_clock::now()) {}

MonotonicTime SystemClock::monotonicNow() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  // Stays in integers, since a double would round nanosecond counts beyond 2^53, about 104 days.
  if (speed_ == 1.0) return std::chrono::duration_cast<MonotonicTime>(elapsed);
  return std::chrono::duration_cast<MonotonicTime>(
      std::chrono::duration<double, std::nano>(static_cast<double>(elapsed.count()) * speed_));
}

WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

void SystemClock::sleepFor(Duration duration) const {
  if (duration <= Duration::zero()) return;
  const auto real = static_cast<std::uint64_t>(static_cast<double>(duration.count()) / speed_);
  constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
  timespec remaining{static_cast<time_t>(real / kNanosecondsPerSecond),
                     static_cast<long>(real % kNanosecondsPerSecond)};
  // The unslept rest is written back, so a signal does not restart the full wait.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

Duration seconds(double value) {
  // Negated so that NaN gives zero as well.
  if (!(value > 0)) return Duration::zero();
  const double nanos = value * 1e9;
  // Half the range leaves room for adding a clock reading, as Clock::sleepFor does.
  if (nanos >= static_cast<double>(std::numeric_limits<Duration::rep>::max() / 2)) {
    return Duration(std::numeric_limits<Duration::rep>::max() / 2);
  }
  return Duration(static_cast<Duration::rep>(std::llround(nanos)));
}

}  // namespace orvanel
