// Where a program's walks stop trusting the system: drawn from the folders it keeps for
// its user, once where it starts.
#pragma once

#include "base/environment.h"
#include "base/path_walk.h"
#include "base/user_folders.h"

namespace orvanel {

// The trust of a program that keeps `folders`: the home folder and each XDG base folder
// the environment names (XDG_DATA_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// when absolute) are the system's; the data and log folders (and the app's preferences)
// are the program's own. The caller hands it to setPathTrust.
PathTrust pathTrustOf(const ProgramFolders& folders, const Environment& environment);

}  // namespace orvanel
