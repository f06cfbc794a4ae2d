// Choosing the desktop backend for the permission checks, and the executable check.
#include "app/shell/desktop_permissions.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/desktop/desktop_selection.h"
#include "platform/desktop/no_desktop.h"

namespace orvanel::app::shell {

// Turns the environment into a desktop backend the caller can always hold, falling back to the
// no-desktop one when the choice fails, and tests whether a path names a file that can be run.
std::unique_ptr<platform::Desktop> chooseDesktop(const Environment& environment,
                                                 const platform::DesktopOptions& options,
                                                 const std::function<void(const std::string&)>& trace) {
  Result<std::unique_ptr<platform::Desktop>> chosen = platform::desktopFromEnvironment(environment, options);
  if (chosen.ok()) return std::move(chosen).value();
  // The test lets a caller pass an empty trace; calling an empty std::function would throw.
  if (trace) trace("desktop: " + chosen.error());
  return std::make_unique<platform::NoDesktop>();
}

bool isExecutableFile(const std::string& path) {
  struct stat status {};
  // The regular-file test is needed because access() with X_OK also succeeds on a directory that
  // may be searched.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace orvanel::app::shell
