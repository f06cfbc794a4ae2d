// Running one operation's handler through the view of the desktop its row allows.
#pragma once

#include "base/json.h"
#include "engine/core/operation.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// Runs the row's handler with `context`, but with a desktop limited to the facets the row
// names. A handler that asks for a facet its row does not name answers "internal_error"
// (naming the operation and the facets) instead of its reply; what it asked of those facets
// reached no desktop. When the backend switched the session's accessibility on meanwhile, the
// reply says so once ("accessibility_enabled_now": true).
Json runHandler(const Operation& row, OperationContext& context, const Json& request);

}  // namespace orvanel::engine
