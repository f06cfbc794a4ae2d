// LocalToolsContext: what one local-tools command reads of its process (environment,
// working folder, own executable, clock), gathered once so that tests can supply their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/environment.h"

namespace orvanel::engine {

// Nanoseconds on a clock that never goes back (CLOCK_MONOTONIC).
using MonotonicClock = std::function<std::int64_t()>;
std::int64_t monotonicNanoseconds();

// Seconds since 1970 on the UTC wall clock (CLOCK_REALTIME).
using WallClock = std::function<std::int64_t()>;
std::int64_t wallClockSeconds();

struct LocalToolsContext {
  Environment environment;
  std::string workingDirectory;  // absolute; "/proc/self/cwd" when getcwd() fails
  std::string executablePath;    // links resolved; empty when it cannot be read
  MonotonicClock clock = monotonicNanoseconds;
  WallClock wallClock = wallClockSeconds;

  // The running process's working folder (getcwd()) and executable (/proc/self/exe), with
  // the environment its caller was given.
  static LocalToolsContext ofProcess(Environment environment);
};

}  // namespace orvanel::engine
