// The code namespace: text search, declaration lookup, lexical call and import edges and
// a file count over a source tree, from a live bounded scan. Every answer says that it
// is lexical.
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

// Runs one code command (the first argument is the command word) and returns its result
// document, already passed through OrvanelLocalTools::ok.
ToolResult<Json> code(const Words& arguments, const LocalToolsContext& context);

// Declaration hits {"symbol", "path", "line", "declaration"} for lines where a declaring
// keyword (func, class, struct, enum, protocol, actor, def, fn, function, interface,
// type, trait) is followed by white space and the query as a whole word, ignoring case;
// at most min(max(limit, 1), 10000).
ToolResult<Json> symbolDefinitions(std::string_view query, const ConfinedRoot& root,
                                   std::int64_t limit, const ExtensionSet& extensions,
                                   SourceScanBudget& budget);

// True when the trimmed line declares a function named `symbol` (optional modifiers,
// then func/def/fn/function, the name and "("), ignoring case.
bool isSymbolDeclaration(std::string_view trimmedLine, std::string_view symbol);

// Call edges of `query(` with their enclosing function, and import-like lines of the
// queried file ("dependency") or every line naming it ("reverse_dependency" when
// `reverse`); at most min(max(limit, 1), 10000), in path and line order.
ToolResult<Json> codeGraph(std::string_view query, const ConfinedRoot& root, bool reverse,
                           std::int64_t limit, const ExtensionSet& extensions,
                           SourceScanBudget& budget);

}  // namespace orvanel::engine
