// What a write-ahead-log database's log says about the rows of some of its tables since
// an earlier LogPosition: the row ids of every row that may have been added, changed or
// removed, found by reading the pages written since (and the versions they replaced)
// straight from the log and the main file, without SQLite and without scanning the
// tables.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "knowledge/opencode/sqlite_log/log_position.h"
#include "knowledge/opencode/sqlite_log/table_tree.h"

namespace orvanel::knowledge::sqlite_log {

// Row ids of one table (an ordinary rowid table, named by its root page), each list sorted
// ascending without repeats.
struct TableRowChanges {
  // Rows on the table's leaf pages as they were at the earlier position, for every leaf
  // page that has been written since or that no longer belongs to the table.
  std::vector<std::int64_t> before;
  // Rows on the table's leaf pages now, for every leaf page that has been written since or
  // that newly belongs to the table.
  std::vector<std::int64_t> after;
};

// The promise: a row whose row id is in neither list is, now, exactly what it was at the
// earlier position (same row id, same record bytes, overflow included), or absent at
// both. So a row that was removed is in `before` and not in `after`; a row that was added
// or changed is in `after`. Rows in the lists may be unchanged (neighbours on a written
// page).
struct TableChanges {
  LogPosition now;  // the position this answer describes (the log's last valid commit)
  std::unordered_map<std::int64_t, TableRowChanges> tables;  // by root page
};

// The answer, or why none can be given (`unavailable` is then a short reason for logs and
// tests, such as "main file changed", "log restarted", "schema changed", "unattributed
// page 17"; `changes` is then meaningless). Callers fall back to reading every row.
struct TableChangesOutcome {
  bool available = false;
  TableChanges changes;
  std::string unavailable;
};

// What changed in the tables rooted at `rootPages` between `since` and the log's last
// valid commit now. Unavailable (never a wrong answer) when: the main file's identity,
// size or times differ from `since` (a checkpoint wrote it); the log is missing, restarted
// (other salts), has another page size, or no longer holds `since.frames` valid frames
// ending in `since`'s checksum (the frames before the last are not summed again while
// the salts and the last stand: readLogFramesAfter); the database header's schema cookie, page size, reserved
// bytes or text encoding differ between then and now; a root is not a table b-tree root
// at both times; a page is malformed (bad type, cell pointer, varint, overflow chain,
// cycle, depth) or out of range; the database is too large for page types to be told from
// overflow pages (2^24 pages or more); or a page written since is neither a page of a
// b-tree, nor an overflow page of a cell on a written b-tree page in use (not a freed page
// still holding stale cells), nor a freelist page, nor a pointer-map page (an in-place
// rewrite of an unchanged row's overflow content, which cannot be traced to its row).
// Reads, of the log, only the frames written after `since` and the headers of those before;
// of the main file, single pages. Takes no lock, so it is also unavailable when the main file's status or the log's header has changed
// by the end of the reading (a checkpoint or a restart of the log landed meanwhile).
TableChangesOutcome changesSince(const std::string& databasePath, const LogPosition& since,
                                 const std::vector<std::int64_t>& rootPages);

// What one available answer keeps so that the next answer from the position it describes
// does not walk the tables' trees as they stood there again: the trees of the tables (by
// root page) as of `at`, the database's size in pages then, and the roots asked for.
struct TableTreeMemory {
  bool held = false;
  LogPosition at;
  std::vector<std::int64_t> rootPages;
  std::uint32_t databasePages = 0;
  std::unordered_map<std::int64_t, TableTreePages> trees;
};

// changesSince, with `memory` (not null) of an earlier answer: when that answer described
// exactly `since` for the same roots and size, its trees stand in for a walk of the trees
// as of `since` (the checks above establish that the files still hold that state). The
// answer is the one changesSince gives. Afterwards `memory` holds this answer's trees as of
// its `now` when it is available, and nothing otherwise.
TableChangesOutcome changesSince(const std::string& databasePath, const LogPosition& since,
                                 const std::vector<std::int64_t>& rootPages,
                                 TableTreeMemory* memory);

}  // namespace orvanel::knowledge::sqlite_log
