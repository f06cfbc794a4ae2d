// Aligning the toolkits' view of the home and XDG folders with the app's.
#include "app/core/paths/toolkit_environment.h"

#include <stdlib.h>

namespace orvanel::app {

// A text in the result means set the variable, an empty optional means unset it. Variables that
// need no change are left out.
std::map<std::string, std::optional<std::string>> toolkitEnvironmentChanges(const Environment& environment,
                                                                             const std::string& home) {
  std::map<std::string, std::optional<std::string>> changes;
  // A missing HOME differs from the given home as well, so it is added.
  if (lookup(environment, "HOME") != std::optional<std::string>(home)) changes["HOME"] = home;
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    const std::optional<std::string> value = lookup(environment, variable);
    // The XDG rules allow absolute paths only; unsetting the others brings back the default below
    // the home.
    if (value && (value->empty() || value->front() != '/')) changes[variable] = std::nullopt;
  }
  return changes;
}

// setenv and unsetenv alter the environment of the whole process, so this must run before other
// threads read it.
void alignToolkitEnvironment(const Environment& environment, const std::string& home) {
  for (const auto& [name, value] : toolkitEnvironmentChanges(environment, home)) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

}  // namespace orvanel::app
