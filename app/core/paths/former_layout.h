// The app's folders of the older layout, carried over to their XDG places when a program of
// the app starts, before any store opens.
#pragma once

#include <string>

#include "base/environment.h"

namespace orvanel::app {

// Carries the app's data folder and its own preferences files over (carryOverFormerFolders
// of base/former_folders.h) and writes its message to the app's log for each that failed
// (the older folder then stays in use) or left what is not the user's own where it was.
void carryOverAppFolders(const Environment& environment, const std::string& home);

}  // namespace orvanel::app
