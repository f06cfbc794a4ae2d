// Keeping a file the app cannot read out of its writers' way: it is renamed, never
// rewritten, so that the user's bytes survive while the app goes on with defaults.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"

namespace orvanel::app {

// "NAME.unreadable-YYYYMMDDTHHMMSSZ" for the UTC time `at`.
std::string unreadableName(const std::string& name, std::chrono::system_clock::time_point at);

// Renames the entry `name` of the open folder `folder` (a regular file of this user) to
// unreadableName(name, at) in the same folder, or, when something is already there, to that
// name followed by "-2", "-3" ... up to "-99": a rename that never replaces anything (an
// exclusive rename, or a link and an unlink where the file system has none). The file is
// set to mode 0600 first (through a descriptor of the entry, never through a link) and the
// folder is synced after the rename, so the move lasts (a folder that cannot be synced is
// not an error: the entry has moved). Returns the new name, or "chmod NAME: <system text>"
// or "rename NAME: <system text>" with the entry left under its old name. The caller holds
// whatever lock keeps the folder's other writers out.
Result<std::string> setUnreadableFileAside(int folder, const std::string& name,
                                           std::chrono::system_clock::time_point at);

}  // namespace orvanel::app
