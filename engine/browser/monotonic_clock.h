// The monotonic clock of browser control, in nanoseconds.
#pragma once

#include <time.h>

#include <cstdint>

namespace orvanel::engine {

inline std::uint64_t monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace orvanel::engine
