// The result envelope every engine operation answers with, and the one routine that
// prints a command's answer.
#pragma once

#include <string_view>

#include "base/json.h"

namespace orvanel::engine {

// The protocol name of the engine's command line, its local service and every envelope.
inline constexpr std::string_view kLocalProtocol = "orvanel.local.v1";

// The payload with "ok" = true and "protocol" set (values already under those keys are
// replaced). A payload that is not an object is treated as an empty one.
Json ok(Json payload);

// {"ok": false, "protocol": kLocalProtocol, "error": {"code": code, "message": message}}.
Json failure(std::string_view code, std::string_view message);

// Writes the value as compact JSON with sorted keys, then a line feed, to standard output.
// When the value cannot be encoded, writes "json_error: " and the reason to standard
// error and ends the process with status 1, writing nothing to standard output.
void printJSON(const Json& value);

// True exactly when value["ok"] is the boolean true.
bool isOk(const Json& envelope);

}  // namespace orvanel::engine
