// The HTTP exchange of the browser's target list: one GET on the loopback interface, judged
// header first. Its definition sits in cdp_connection.cc beside the page WebSocket, so that
// Boost.Beast is compiled in one translation unit of the engine.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "engine/browser/cdp_error.h"
#include "engine/browser/loopback_url.h"

namespace orvanel::engine {

// The most bytes the target list's body may hold.
inline constexpr std::size_t kTargetListMaxBytes = 1048576;

// Sends "GET <url's path>/json[?query]" with the URL's Host header and no Origin to `url`
// (already vetted as a loopback "http" endpoint of the effective user) and returns the
// body of a 2xx answer. Fails with Orvanel.CDP 16 (a 3xx answer, never followed), 17 (not
// an HTTP response), 18 (announced or received body over kTargetListMaxBytes), 7 (another
// status outside 200–299), and the platform's error for a failed connection. Nothing when
// `deadline` passed first; the socket is closed and nothing outlives the call.
std::optional<CDPResult<std::string>> getTargetListBody(
    const LoopbackURL& url, std::chrono::steady_clock::time_point deadline);

}  // namespace orvanel::engine
