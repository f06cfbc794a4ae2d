// The browser operations over DevTools, and the page resolution they share. Each handler
// answers a result envelope and never throws; each uses the context's BrowserState.
#pragma once

#include <span>
#include <string>

#include "base/result.h"
#include "engine/browser/cdp_error.h"
#include "engine/browser/resolved_page.h"
#include "engine/core/operation.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// The rows of the browser family.
std::span<const Operation> browserOperations();

Json webTargets(OperationContext& context, const Json& request);
Json webSnapshot(OperationContext& context, const Json& request);
Json webAct(OperationContext& context, const Json& request);
Json webEval(OperationContext& context, const Json& request);

// The endpoint a web request names: its "cdp_url" when that is a string (checked, returned
// unchanged), else "http://127.0.0.1:<port>" from the "DevToolsActivePort" file of its
// "profile_path" inside the home folder of the context's environment. Orvanel.CDP 4, 10,
// 13 or 14 otherwise.
CDPResult<std::string> endpointForRequest(const OperationContext& context, const Json& request);

// The one page target of the request's endpoint whose "url" contains the request's
// "target_url_contains", with its cached session when that is usable, else a new one
// stored under its WebSocket address. Orvanel.CDP 11, 15 or 23, or the errors of the
// endpoint and the target list.
CDPResult<ResolvedPage> resolvePage(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
