// The result envelope every engine operation answers with, and the one routine that
// turns a command's answer into its outcome.
#pragma once

#include <string_view>

#include "base/json.h"
#include "engine/protocol/command_outcome.h"

namespace orvanel::engine {

// The protocol name of the engine's command line, its local service and every envelope.
inline constexpr std::string_view kLocalProtocol = "orvanel.local.v1";

// The payload with "ok" = true and "protocol" set (values already under those keys are
// replaced). A payload that is not an object is treated as an empty one.
Json ok(Json payload);

// {"ok": false, "protocol": kLocalProtocol, "error": {"code": code, "message": message}}.
Json failure(std::string_view code, std::string_view message);

// The command's answer `value`: compact JSON with sorted keys, then a line feed, for
// standard output, with `status`. When the value cannot be encoded: "json_error: ", the
// reason and a line feed for standard error, status 1, nothing for standard output.
CommandOutcome jsonOutcome(const Json& value, int status);

// True exactly when value["ok"] is the boolean true.
bool isOk(const Json& envelope);

}  // namespace orvanel::engine
