// The tools namespace: the fixed component catalog with a name filter, and the local paths
// of the product's lifecycle scripts. There is no package registry, and it says so.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/local_tools_context.h"

namespace orvanel::engine {

// Runs one tools command (list, search [QUERY], lifecycle or paths); the result document
// is already passed through OrvanelLocalTools::ok.
ToolResult<Json> tools(const Words& arguments, const LocalToolsContext& context);

// The four lifecycle entries {"operation", "path", "available", "mode": "local_script",
// "executes_automatically": false} for install, update, uninstall and rollback. Nothing is
// ever run.
Json lifecyclePaths(const LocalToolsContext& context);

// The first of the working folder, the executable's folder and its seven parents that
// holds an executable "scripts/install-local.sh"; nothing when none does.
std::optional<std::string> sourceCheckoutRoot(const LocalToolsContext& context);

}  // namespace orvanel::engine
