// Where a command runs: at the local service when anything exists at its socket path,
// otherwise in this process.
#pragma once

#include <string>

#include "base/environment.h"
#include "base/json.h"
#include "base/user_folders.h"
#include "engine/protocol/argument_readers.h"

namespace orvanel::engine {

// serviceSocketPath of base/user_folders.h for the engine's folders: in the user's own
// runtime folder when there is one, else in the engine's data folder.
std::string defaultSocketPath(const ProgramFolders& folders);

// The first "--socket" value of the words, else the default socket path.
std::string socketPathFor(const Words& words, const ProgramFolders& folders);

// Sends the request to the local service at `socketPath` and returns its reply, or the
// failure "local_service_unavailable" naming the error. Never runs the request in this
// process. When the whole request was written but no valid reply came back and the
// request may have changed something (mayHaveRunWithoutReply), the message ends with
// "; the operation may have run; do not retry" and the failure carries
// "commit_dispatched" = true and "retry_safe" = false.
Json forwardToService(const std::string& socketPath, const Json& request);

// True when `reply` sends a read back to its caller: the service answered "service_busy"
// (no worker of the read's share was free, or no connection or operation is admitted now)
// to a request whose row is a long standalone read (ReadShare). Such a read changes
// nothing, so its command then runs it in its own process, as it does with no service.
bool sentBackToCaller(const Json& request, const Json& reply);

// True when the request's operation may have had an effect (mayHaveEffect of its row): a
// mutating operation that is not a dry run, one with an optional effect only when allowed.
bool mayHaveRunWithoutReply(const Json& request);

}  // namespace orvanel::engine
