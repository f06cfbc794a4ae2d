// The static routing contract of "route": which local backend and executor serve a
// capability, consulted in a fixed order.
#pragma once

#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/json.h"

namespace orvanel::engine {

// The capability trimmed of white space, lower-cased, with every "-" turned into "_".
std::string normalizedCapability(std::string_view capability);

// The "route" reply for a request: the engine's own command, a purpose-built program
// found with executablePath (PATH from `environment`), a native file operation, or an
// engine backend class; or "invalid_request", "cli_unavailable", "unknown_capability".
Json routeCapability(const Json& request, const Environment& environment);

// The operation names "doctor" reports: every operation but "ping" and "doctor".
const Json& doctorCapabilities();

}  // namespace orvanel::engine
