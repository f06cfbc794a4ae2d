// The browser's target list: one bounded GET of "<endpoint>/json" on the loopback
// interface, never redirected, never through a proxy.
#pragma once

#include <string_view>

#include "base/json.h"
#include "engine/browser/cdp_error.h"
#include "engine/browser/target_list_http.h"

namespace orvanel::engine {

// Returns the list of target objects in the browser's order. Fails with Orvanel.CDP 4 (not
// a loopback HTTP endpoint), 24 (the port's listener is not the effective user's), 16 (a
// 3xx answer, never followed), 17 (not an HTTP response), 18 (announced or received body
// over kTargetListMaxBytes), 7 (another status outside 200–299), 6 (the deadline passed),
// 5 (not an array of objects), the parser's error for a body that is not JSON, and the
// platform's error for a failed connection. Sends no Origin header.
CDPResult<Json> fetchCDPTargets(std::string_view endpoint, double timeoutSeconds);

}  // namespace orvanel::engine
