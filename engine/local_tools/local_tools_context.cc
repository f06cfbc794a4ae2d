// Reads the running process's side of a local-tools command.
#include "engine/local_tools/local_tools_context.h"

#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <utility>

namespace orvanel::engine {

std::int64_t monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t wallClockSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

LocalToolsContext LocalToolsContext::ofProcess(Environment environment) {
  LocalToolsContext context;
  context.environment = std::move(environment);
  char buffer[PATH_MAX];
  // A working folder that was removed has no path; its proc link still names the folder
  // (empty now) instead of letting a default root become the whole file system.
  context.workingDirectory = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/proc/self/cwd";
  // The executable as the kernel knows it; the first argument may be a bare name.
  if (char* resolved = ::realpath("/proc/self/exe", nullptr)) {
    context.executablePath = resolved;
    ::free(resolved);
  }
  return context;
}

}  // namespace orvanel::engine
