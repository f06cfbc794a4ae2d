// The docs namespace: line search, confined reads, listings, counts and the Markdown link
// graph of a document tree, from a live bounded scan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/local_tools_context.h"
#include "engine/local_tools/source_scan_budget.h"
#include "engine/local_tools/source_walk.h"

namespace orvanel::engine {

// The direction of a link scan.
enum class DocumentLinkMode {
  kOutgoing,  // links written in the queried document
  kIncoming,  // links whose destination mentions the query
  kBridge,    // links on lines that mention the query
};

// Runs one docs command (the first argument is the command word) and returns its result
// document, already passed through OrvanelLocalTools::ok.
ToolResult<Json> docs(const Words& arguments, const LocalToolsContext& context);

// Links {"source", "destination", "line"} kept by `mode`, in path, line and match order;
// at most min(max(limit, 1), 10000). Matching ignores case.
ToolResult<Json> documentLinks(std::string_view query, const ConfinedRoot& root,
                               DocumentLinkMode mode, std::int64_t limit,
                               const ExtensionSet& extensions, SourceScanBudget& budget);

}  // namespace orvanel::engine
