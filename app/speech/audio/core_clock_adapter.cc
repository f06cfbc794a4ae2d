// The core clock behind the platform clock interface.
#include "app/speech/audio/core_clock_adapter.h"

#include <algorithm>
#include <thread>

namespace orvanel::app {

std::uint64_t CoreClockAdapter::uptimeNanoseconds() {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, clock_.monotonicNow().count()));
}

std::int64_t CoreClockAdapter::wallNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.wallNow().time_since_epoch()).count();
}

void CoreClockAdapter::sleep(std::uint64_t nanoseconds) {
  const std::uint64_t until = uptimeNanoseconds() + nanoseconds;
  // The core clock may run faster than real time: short real waits until it has moved on.
  for (std::uint64_t now = uptimeNanoseconds(); now < until; now = uptimeNanoseconds()) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<std::uint64_t>(until - now, 1'000'000)));
  }
}

}  // namespace orvanel::app
