// The static routing contract of "route": which local backend and executor serve a
// capability.
#pragma once

#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/json.h"
#include "engine/core/operation_registry.h"

namespace orvanel::engine {

// The capability trimmed of white space, lower-cased, with every "-" turned into "_".
std::string normalizedCapability(std::string_view capability);

// The "route" reply for a request: the engine's own command, a purpose-built program
// found with executablePath (PATH from `environment`), a native file operation, or an
// engine backend class, from the capability's own row or, for a capability that is not an
// operation, from the capability table; or "invalid_request", "cli_unavailable",
// "unknown_capability".
Json routeCapability(const Json& request, const Environment& environment,
                     const OperationRegistry& operations);

}  // namespace orvanel::engine
