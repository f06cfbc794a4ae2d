// The usage namespace: token usage of the Codex session logs priced from the vendor's list
// prices, and the counts of indexed sessions and messages in the knowledge database.
#pragma once

#include <string>

#include "base/json.h"
#include "engine/local_tools/local_tools_context.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/usage/usage_presentation.h"

namespace orvanel::engine {

// Runs one usage command (totals, rate-limits, daily, hourly, monthly, health, version,
// prices, sessions or models); "--offline" anywhere keeps prices from being fetched.
ToolResult<Json> usage(const Words& arguments, const LocalToolsContext& context);

// "sessions" (sessions per provider) or "models" (messages per model, at most 100) from the
// knowledge database, opened read-only; a missing database answers "indexed" = false.
ToolResult<Json> indexedUsage(const std::string& operation, const LocalToolsContext& context);

// Where prices come from for this command: the pricing page downloaded by /usr/bin/curl
// under a time limit and a byte cap, unless offline. The address is the build's, or in test
// mode (ORVANEL_TEST_MODE=1) an ORVANEL_TEST_PRICING_URL that begins with
// "https://127.0.0.1:".
PricingSource pricingSourceFor(const Words& arguments, const LocalToolsContext& context);

}  // namespace orvanel::engine
