// Removing a staged entry and everything below it, for the staging folders that writers
// remove again when they fail.
#pragma once

#include <string>

namespace orvanel {

// Removes the entry `name` of the folder open as `parent` and, for a folder, everything in
// it, walking by descriptors and never following a link. Failures are ignored: what cannot
// be removed stays.
void removeEntryTree(int parent, const std::string& name);

}  // namespace orvanel
