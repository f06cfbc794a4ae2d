// Where a command runs: at the local service when anything exists at its socket path,
// otherwise in this process.
#pragma once

#include <string>

#include "base/environment.h"
#include "base/json.h"
#include "engine/front/argument_readers.h"

namespace orvanel::engine {

// "Library/Application Support/Orvanel/runtime/orvanel.sock" under the home folder.
std::string defaultSocketPath(const Environment& environment);

// The first "--socket" value of the words, else the default socket path.
std::string socketPathFor(const Words& words, const Environment& environment);

// True when anything exists at the path (links followed): a socket, a file or a folder.
bool somethingExistsAt(const std::string& path);

// Sends the request to the local service at `socketPath` and returns its reply, or the
// failure "local_service_unavailable" naming the error. Never runs the request in this
// process. When the whole request was written but no valid reply came back and the
// request may have changed something (mayHaveRunWithoutReply), the message ends with
// "; the operation may have run; do not retry" and the failure carries
// "commit_dispatched" = true and "retry_safe" = false.
Json forwardToService(const std::string& socketPath, const Json& request);

// True for a mutating operation that is not a dry run ("dry_run" the boolean true);
// "web_eval" only with "allow_side_effects" the boolean true.
bool mayHaveRunWithoutReply(const Json& request);

}  // namespace orvanel::engine
