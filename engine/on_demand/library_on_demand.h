// The system libraries orvanel-engine binds on first use (libcrypto, ICU, libpng): each C
// function it calls from them is a forwarder (platform/modules/library_on_demand.h), so a
// command that never calls one never maps it.
#pragma once

#include <optional>
#include <string>

#include "platform/modules/library_on_demand.h"

namespace orvanel::engine {

// A forwarder's library could not be loaded for a passing reason. It ends only the request
// that made the call (NativeEngine::dispatch answers "library_unavailable").
using platform::LibraryUnavailable;

// Loads every library the program binds on first use now, for a long-running process (the
// service), so that no later request depends on a load that descriptors or memory running
// short could fail. Nothing on success; otherwise the first failure, naming the library and
// the loader's reason. Defined with the forwarders, in the program only.
std::optional<std::string> loadLibrariesOnDemand();

}  // namespace orvanel::engine
