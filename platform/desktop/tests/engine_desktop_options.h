// The options the engine opens the real desktop with, for tests that open it directly:
// its folders below the test's own environment, resolved as the engine's start does.
#pragma once

#include "base/environment.h"
#include "base/user_folders.h"
#include "platform/desktop/desktop_options.h"

namespace orvanel::platform {

inline DesktopOptions engineDesktopOptions(const Environment& environment) {
  return desktopOptionsFor(resolveProgramFolders(Program::kEngine, environment));
}

}  // namespace orvanel::platform
