// LocalToolsContext: what one local-tools command reads of its process (environment,
// working folder, own executable, clock), gathered once so that tests can supply their own.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/environment.h"

namespace orvanel::engine {

struct LocalToolsContext {
  explicit LocalToolsContext(const Clock& clock) : clock(clock) {}

  // The caller's clock, which must outlive the command: its deadlines and dates.
  const Clock& clock;
  Environment environment;
  std::string workingDirectory;  // absolute; "/proc/self/cwd" when getcwd() fails
  std::string executablePath;    // links resolved; empty when it cannot be read

  // The running process's working folder (getcwd()) and executable (/proc/self/exe), with
  // the environment and the clock its caller was given.
  static LocalToolsContext ofProcess(Environment environment, const Clock& clock);
};

}  // namespace orvanel::engine
