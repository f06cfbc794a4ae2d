// Reads the running process's side of a local-tools command.
#include "engine/local_tools/local_tools_context.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

namespace orvanel::engine {

LocalToolsContext LocalToolsContext::ofProcess(Environment environment, ProgramFolders folders,
                                               const Clock& clock) {
  LocalToolsContext context(clock);
  context.environment = std::move(environment);
  context.folders = std::move(folders);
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
