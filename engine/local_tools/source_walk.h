// The bounded walk of a folder tree that lists the files a local-tools scan reads.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/local_tools/confined_root.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/source_scan_budget.h"

namespace orvanel::engine {

using ExtensionSet = std::set<std::string, std::less<>>;

// The regular files under `root` whose lowercased extension is in `extensions`, as full
// paths (the root's path + "/" + relative path) sorted by byte order.
//
// Every entry met counts against `budget` at its level below the root, before anything
// else is done with it; a struck bound fails the whole walk. Entries whose name begins
// with "." are neither visited nor counted; "node_modules" (and ".git", ".build") is
// counted but not entered or listed. Links are never followed or listed. A name that is
// not valid UTF-8 is counted but neither listed nor entered. A subfolder that cannot be
// opened is passed over; every folder is opened from its parent's descriptor.
ToolResult<std::vector<std::string>> files(const ConfinedRoot& root, const ExtensionSet& extensions,
                                           SourceScanBudget& budget);

}  // namespace orvanel::engine
