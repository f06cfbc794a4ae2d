// Local profiles: named step lists in one owner-only folder, listed, shown and replayed.
// Nothing here writes a profile.
#pragma once

#include <optional>
#include <string>

#include "base/environment.h"
#include "base/json.h"
#include "base/user_folders.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// ORVANEL_PROFILE_HOME when it is absolute (normalised), else
// "profiles" in the data folder of `folders`, the engine's (base/user_folders.h).
std::string profileRoot(const Environment& environment, const ProgramFolders& folders);

// The request's "name" when it is 1 to 128 grapheme clusters, each ".", "-", "_" or one
// whose first code point is alphabetic or numeric; nothing otherwise ("/" never passes).
std::optional<std::string> safeProfileName(const Json& request);

// "profile_list": makes the folder owner-only (creating it) and lists the names of its
// entries ending in ".json", without the ending, in code point order.
Json profileList(OperationContext& context, const Json& request);
// "profile_show" and "profile_run" read "<root>/<name>.json" (2 MiB at most, the user's
// own regular file, no link) only from a folder that is already owner-only; they create
// and change nothing. A run replays the profile's "steps" as a trajectory.
Json profileShow(OperationContext& context, const Json& request);
Json profileRun(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
