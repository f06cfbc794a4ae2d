// The verified file operations "file_copy", "file_move" and "file_trash": one regular file,
// fingerprinted by digest and attribute snapshot before the action and proven after it.
#pragma once

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "engine/core/operation_context.h"
#include "engine/reliability/file_actions.h"

namespace orvanel::engine {

// Runs one request with `actions` for the action itself and `clock` for "elapsed_ms".
// Every reply carries the receipt: "status" "planned" or "verified" on success; a failure is
// "refused" ("file_precondition_failed", nothing was touched, "retry_safe" true) or
// "uncertain" ("file_operation_unverified", the action may have happened, "retry_safe"
// false) and carries "dispatched" and "commit_dispatched" saying which. An action that fails
// having changed nothing (a full disk, a rename refused across mounts, a Trash that cannot
// take the file), with a moved or trashed source still there as it was, is refused with the
// action's message. A source or destination that lies on or below one of `ownPaths` (the
// engine's own files and folders), however written, is refused naming it, by the rule of
// privatePathHolding (base/caller_named_file.h); so is a destination whose folder is
// reached through a link below the system's part of its path (base/link_free_folder.h).
// Never throws.
Json directFileOperation(const Json& request, FileActions& actions, Clock& clock,
                         const std::vector<std::string>& ownPaths);

// The handler of the three rows: the real actions, the user's freedesktop.org Trash and
// the engine's own paths (enginePrivatePaths).
Json fileOperation(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
