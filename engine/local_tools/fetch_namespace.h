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
// URL and "--max-bytes" are checked before any network traffic. With "--output" the body
// replaces the file at that path (relative to the context's working folder) through a
// staged copy, with mode 0666 less the umask, and the answer holds "output"; without it the
// answer holds the body as "content", invalid UTF-8 replaced by U+FFFD. "url" echoes the
// argument unchanged.
ToolResult<Json> fetch(const Words& arguments, const LocalToolsContext& context,
                       const FetchLimits& limits = {});

}  // namespace orvanel::engine
