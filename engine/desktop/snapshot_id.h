// Identifiers of desktop snapshots.
#pragma once

#include <string>

namespace orvanel::engine {

// A version-4 UUID from getrandom, in its 36-character lower-case text form.
std::string newSnapshotId();

}  // namespace orvanel::engine
