// The pages of one table b-tree as of one commit: its interior pages, read whole, and its
// leaves, known by number from their parents without being read.
#pragma once

#include <cstdint>
#include <string>
#include "knowledge/opencode/sqlite_log/page_set.h"

#include "base/result.h"
#include "knowledge/opencode/sqlite_log/page_source.h"

namespace orvanel::knowledge::sqlite_log {

// Deeper than any b-tree of a database under 2^32 pages.
inline constexpr int kDeepestTableTree = 40;

struct TableTreePages {
  PageSet interior;
  PageSet leaves;
};

// Walks the table b-tree rooted at `root` in `pages` (usable size `usableSize`). Leaves all
// sit at the depth of the leftmost path's leaf. An error names the fault: a page that is
// not a table b-tree page, a child out of range, a page met twice, a tree too deep.
Result<TableTreePages> walkTableTree(const PageSource& pages, std::uint32_t root,
                                     std::uint32_t usableSize);

}  // namespace orvanel::knowledge::sqlite_log
