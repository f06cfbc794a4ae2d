// The home and XDG folders as the app's toolkits (GLib, GTK, WebKit) read them, made to
// agree with the app's own reading: GLib takes HOME and the XDG variables as they stand, so
// an empty, "." or relative HOME, or a relative XDG variable, would put their files in the
// working folder while the app's own files lie below the home it resolved.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/environment.h"

namespace orvanel::app {

// The variables to change, each with its new value or nothing (unset): HOME becomes `home`
// unless it already is that absolute path; XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME
// and XDG_CACHE_HOME that are set but not absolute are unset, since the app reads them as
// unset (their folders then lie below `home` for both). `home` is the app's resolved home
// (homeDirectory).
std::map<std::string, std::optional<std::string>> toolkitEnvironmentChanges(const Environment& environment,
                                                                             const std::string& home);

// Applies toolkitEnvironmentChanges of the process's environment to it. Call on the main
// thread before any other thread exists and before GLib first reads a folder.
void alignToolkitEnvironment(const Environment& environment, const std::string& home);

}  // namespace orvanel::app
