// Failure envelopes shared by the acting web operations.
#pragma once

#include <string_view>

#include "base/json.h"
#include "engine/browser/cdp_error.h"

namespace orvanel::engine {

// "web_commit_unknown" with `message` and the members that say the action may have
// happened: "commit_dispatched" true, "retry_safe" false, "exactly_once" null and
// "transport_error" the error's text.
Json commitUnknownFailure(std::string_view message, const CDPError& error);

}  // namespace orvanel::engine
