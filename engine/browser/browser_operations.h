// The browser operations over DevTools, and the page resolution they share. Each handler
// answers a result envelope and never throws; each uses the context's BrowserState.
#pragma once

#include <span>

#include "base/result.h"
#include "engine/browser/page_resolution.h"
#include "engine/core/operation.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// The rows of the browser family.
std::span<const Operation> browserOperations();

Json webSnapshot(OperationContext& context, const Json& request);
Json webAct(OperationContext& context, const Json& request);
Json webEval(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
