// The confined read: one file below an allowed root, answered as a result document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/protocol/local_tool_error.h"

namespace orvanel::engine {

// Reads `path` (relative to `allowedRoot` unless absolute; relative roots resolve against
// `workingDirectory`) after standardizing it and resolving the links of its existing part;
// the root is treated the same way. A result outside the root fails with
// "path_outside_root" ("path resolves outside the allowed root"); a root that cannot be
// resolved or opened with ConfinedRoot's "root_unavailable"; a path whose links cannot be
// resolved (more than 40) and every other read error with those of boundedFileData. The
// file is opened below the root's descriptor, so a link swapped in after the check cannot
// lead outside. Answers, through OrvanelLocalTools::ok, {"component", "operation":
// "read", "path": the resolved path, "bytes", "content": the bytes as UTF-8 with every
// invalid sequence replaced by U+FFFD}.
ToolResult<Json> readFile(std::string_view path, std::string_view allowedRoot,
                          std::string_view component, std::int64_t maxBytes,
                          std::string_view workingDirectory);

}  // namespace orvanel::engine
