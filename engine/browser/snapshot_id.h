// Identifiers of web snapshots.
#pragma once

#include <optional>
#include <string>

namespace orvanel::engine {

// A random version-4 UUID, 36 lower-case characters with hyphens; nothing when the
// random source fails.
std::optional<std::string> newSnapshotID();

}  // namespace orvanel::engine
