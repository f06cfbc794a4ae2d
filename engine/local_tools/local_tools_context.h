// LocalToolsContext: what one local-tools command reads of its process (environment, the
// engine's folders, working folder, own executable, clock), gathered once so that tests can
// supply their own.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/environment.h"
#include "base/user_folders.h"

namespace orvanel::engine {

struct LocalToolsContext {
  explicit LocalToolsContext(const Clock& clock) : clock(clock) {}

  // The caller's clock, which must outlive the command: its deadlines and dates.
  const Clock& clock;
  Environment environment;
  // The engine's folders, resolved where it started: the defaults of the library, the
  // installed programs and the knowledge store lie in them.
  ProgramFolders folders;
  std::string workingDirectory;  // absolute; "/proc/self/cwd" when getcwd() fails
  std::string executablePath;    // links resolved; empty when it cannot be read

  // The running process's working folder (getcwd()) and executable (/proc/self/exe), with
  // the environment, folders and clock its caller was given.
  static LocalToolsContext ofProcess(Environment environment, ProgramFolders folders,
                                     const Clock& clock);
};

}  // namespace orvanel::engine
