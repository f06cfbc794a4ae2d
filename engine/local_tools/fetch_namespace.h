// The fetch namespace: "fetch URL [--output PATH] [--max-bytes N]", one bounded download
// answered as text or written to a file.
#pragma once

#include "base/json.h"
#include "engine/local_tools/bounded_http.h"
#include "engine/local_tools/local_tools_context.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"

namespace orvanel::engine {

// Runs one fetch command; the document is already passed through OrvanelLocalTools::ok. The
// URL, "--max-bytes" and the "--output" path are checked before any network traffic. With
// "--output" the body becomes a new owner-only file by the caller-named-file rule
// (engine/core/caller_named_file.h: an absolute path, never an existing file or a link,
// never one of the engine's own files; "invalid_path", or "local_tool_failed" with the
// system's "create P: File exists"), and the answer holds "output", the normalised path;
// without it the answer holds the body as "content", invalid UTF-8 replaced by U+FFFD.
// "url" echoes the argument unchanged.
ToolResult<Json> fetch(const Words& arguments, const LocalToolsContext& context,
                       const FetchLimits& limits = {});

}  // namespace orvanel::engine
