// Program modules: shared libraries of ours that a program loads the first time it needs
// them, so that the libraries they pull in (toolkits, network and keyring clients) are
// not mapped and relocated by every command at start.
#pragma once

#include <string>

#include "base/result.h"

namespace orvanel::platform {

// The address of `entryName` in the module `fileName` (e.g. "liborvanel_imaging.so") from
// the "lib" folder beside the running program's folder (build/bin and build/tests share
// build/lib). The module is loaded with its own symbol scope and never unloaded: what it
// hands out lives until the process ends. The error, a sentence, begins with `what` ("the
// imaging module") and says why it could not be loaded.
Result<void*> programModuleEntry(const std::string& fileName, const char* entryName,
                                 const std::string& what);

}  // namespace orvanel::platform
