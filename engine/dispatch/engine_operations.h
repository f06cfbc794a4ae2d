// The engine's registry: the rows of every feature family, in one registry.
#pragma once

#include "engine/core/operation_registry.h"

namespace orvanel::engine {

// Built at the first call; any thread may read it.
const OperationRegistry& engineOperations();

}  // namespace orvanel::engine
