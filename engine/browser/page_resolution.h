// How a web request finds its endpoint and its page, and which pages the engine refuses to
// drive over DevTools.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/browser/cdp_error.h"
#include "engine/browser/resolved_page.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// True for an http(s) address on the search provider that requires an established user
// browser identity: its domain "google.com", a subdomain of it, or a host that begins
// with "google." or contains ".google." (the national domains). False for every other
// address, an address without host and any other scheme.
bool browserURLRequiresEstablishedIdentity(std::string_view url);

// The profile folder or home folder as an absolute path with links resolved; a path that
// does not exist is made absolute and standardised lexically.
std::string resolvedFolder(const std::string& path);

// The answer to "web_targets": the page targets of the request's endpoint.
Json webTargets(OperationContext& context, const Json& request);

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
