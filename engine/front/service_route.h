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
// failure "local_service_unavailable". Never runs the request in this process.
Json forwardToService(const std::string& socketPath, const Json& request);

}  // namespace orvanel::engine
