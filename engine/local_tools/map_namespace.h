// The map namespace: an overview of a source tree (file counts, text search, latest
// changes, explicit TODO-style markers) that makes no semantic claims.
#pragma once

#include "base/json.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/local_tools_context.h"

namespace orvanel::engine {

// Runs one map command (the first argument is the command word); the result document is
// already passed through OrvanelLocalTools::ok. All walks of one command share one budget.
ToolResult<Json> map(const Words& arguments, const LocalToolsContext& context);

}  // namespace orvanel::engine
