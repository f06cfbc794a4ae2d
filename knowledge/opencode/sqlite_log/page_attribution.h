// The pages a commit may write without writing a b-tree page of theirs: overflow pages of
// cells, freelist pages and pointer-map pages, as of one commit.
#pragma once

#include <cstdint>
#include "knowledge/opencode/sqlite_log/page_set.h"

#include "base/result.h"
#include "knowledge/opencode/sqlite_log/btree_page.h"
#include "knowledge/opencode/sqlite_log/database_header.h"
#include "knowledge/opencode/sqlite_log/page_source.h"

namespace orvanel::knowledge::sqlite_log {

// Adds to `owned` the overflow pages of every spilling cell of `page`, following each
// chain for as many pages as its payload needs. `page` must be a page in use: a freed
// page's stale cells may name chains whose pages now belong to other rows. An error for a malformed
// cell, a chain page out of range or a chain that meets a page twice.
Status<> addOverflowPages(const PageSource& pages, const BTreePage& page,
                          PageSet& owned);

// Adds to `owned` every freelist trunk and leaf page. An error for a page out of range, a
// trunk listing more leaves than it holds, a cycle, or more pages than the database has.
Status<> addFreelistPages(const PageSource& pages, const DatabaseHeader& header,
                          PageSet& owned);

// Whether `page` is a pointer-map page of a database with pointer maps and this usable
// size.
bool isPointerMapPage(std::uint32_t page, std::uint32_t pageSize, std::uint32_t usableSize);

}  // namespace orvanel::knowledge::sqlite_log
