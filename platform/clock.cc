// The real clock over clock_gettime and nanosleep.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace orvanel::platform {
namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

// The factor is cast to signed so that times before 1970 stay negative: -2 s plus 500,000,000 ns
// gives -1,500,000,000.
std::int64_t readClock(clockid_t id) {
  timespec now{};
  ::clock_gettime(id, &now);
  return static_cast<std::int64_t>(now.tv_sec) * static_cast<std::int64_t>(kNanosecondsPerSecond) +
         now.tv_nsec;
}

}  // namespace

std::uint64_t SystemClock::uptimeNanoseconds() {
  return static_cast<std::uint64_t>(readClock(CLOCK_MONOTONIC));
}

std::int64_t SystemClock::wallNanoseconds() { return readClock(CLOCK_REALTIME); }

void SystemClock::sleep(std::uint64_t nanoseconds) {
  timespec remaining{static_cast<time_t>(nanoseconds / kNanosecondsPerSecond),
                     static_cast<long>(nanoseconds % kNanosecondsPerSecond)};
  // A signal handler cuts nanosleep short with EINTR and leaves the unslept time in `remaining`,
  // so the loop sleeps only the rest. Any other error ends the wait.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace orvanel::platform
