// The library namespace: search, reading and listing of a curated folder of documents.
#pragma once

#include <string>

#include "base/json.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/local_tools_context.h"

namespace orvanel::engine {

// Runs one library command (the first argument is the command word); the result document
// is already passed through OrvanelLocalTools::ok.
ToolResult<Json> library(const Words& arguments, const LocalToolsContext& context);

// The library folder, the first that applies: ORVANEL_LIBRARY_ROOT when it is an absolute
// path (standardized); "share/library" beside the folder of the executable, when something
// exists there; "library" in the working folder, when something exists there; else
// "library" in the engine's data folder (base/user_folders.h). Never fails.
std::string libraryRoot(const LocalToolsContext& context);

}  // namespace orvanel::engine
