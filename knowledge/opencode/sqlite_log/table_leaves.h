// The leaf pages of some tables as of a database's last commit, each with a digest of its
// bytes and of the overflow pages its cells spill to, and the row ids the tables hold.
// Two such readings of one database tell which rows may differ between them without
// SQLite and without the log, so also after a checkpoint has written the main file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "knowledge/opencode/sqlite_log/log_frames.h"
#include "knowledge/opencode/sqlite_log/page_set.h"
#include "knowledge/opencode/sqlite_log/page_source.h"

namespace orvanel::knowledge::sqlite_log {

// One leaf page of a table.
struct LeafDigest {
  // The 128-bit XXH3 hash, in its canonical big-endian form, of the page's usable bytes
  // followed by the bytes of every overflow page its cells spill to, cell by cell in chain
  // order (written as 32 lowercase hexadecimal digits in a text). It tells a changed page
  // from an unchanged one in our own readings; it authenticates nothing.
  std::array<std::uint8_t, 16> digest{};
  std::int64_t firstRowid = 0;  // the leaf's smallest and largest row id
  std::int64_t lastRowid = 0;   // (a leaf without cells holds none: last < first)

  bool operator==(const LeafDigest&) const = default;
};

// One table (an ordinary rowid table, named by its root page).
struct TableLeafDigests {
  // By page number: ascending, each page once.
  std::vector<std::pair<std::uint32_t, LeafDigest>> leaves;
  std::vector<std::int64_t> rowids;  // every row id on them, ascending

  bool operator==(const TableLeafDigests&) const = default;
};

// By root page.
using TableLeaves = std::map<std::int64_t, TableLeafDigests>;

struct TableLeafReading {
  std::uint32_t schemaCookie = 0;  // the database header's, as of the same commit
  TableLeaves tables;
};

// The tables rooted at `rootPages` as of the last valid commit: the main file's pages,
// overlaid with the log's frames through its last valid commit when a "-wal" file is
// there. An error, never a partial answer, when: the main file cannot be read; it is not in
// write-ahead-log mode and changed less than kMainFileSettleNanoseconds before
// `nowNanoseconds` (a commit in the same tick could go unnoticed); a rollback journal ("-journal") is there; the
// header, a root or a page is malformed or out of range. Reads by position and takes no
// lock, so a caller must bracket it by checks that the files did not change.
Result<TableLeafReading> readTableLeaves(const std::string& databasePath,
                                    const std::vector<std::int64_t>& rootPages,
                                    std::int64_t nowNanoseconds);

// What one reading of leaves keeps so that the next reading of the same database reads
// again only the pages its log wrote since. It names the files it was read from (the main
// file's and the log's device and inode), the log's generation (its salts) and how far its
// committed frames reached (with the running checksum there), and holds every leaf page it
// digested. Nothing in it is ever taken for another file, another generation of the log,
// another page size or usable size, or a log that no longer continues what it saw. It also
// keeps the memory a reading works in (the leaves' storage, the pages' buffers), so that a
// reading after a checkpoint, which digests every leaf again, touches no fresh memory.
struct TableLeafMemory {
  struct Leaf {
    LeafDigest digest;
    std::vector<std::int64_t> rowids;     // the row ids on the page
    std::vector<std::uint32_t> overflow;  // the pages its cells spill to
    std::uint64_t reading = 0;            // the reading (of `readings`) that last held it
  };
  // Whether the fields below describe a reading; when false, `leaves` is storage only.
  bool held = false;
  std::vector<std::int64_t> rootPages;
  std::uint64_t mainDevice = 0;
  std::uint64_t mainInode = 0;
  std::uint64_t logDevice = 0;
  std::uint64_t logInode = 0;
  std::uint32_t pageSize = 0;
  std::uint32_t usableSize = 0;
  KnownLogStart log;  // through the last valid commit frame of that reading
  std::unordered_map<std::uint32_t, Leaf> leaves;  // by page number
  // Working memory, meaningful only during a reading.
  std::uint64_t readings = 0;  // readings made through this memory
  std::size_t leavesDigested = 0;  // by the last reading; the others it took from here
  // Tables of an earlier answer handed back (their contents mean nothing) whose memory the
  // next reading's answer takes over: fresh memory costs more than the reading's work.
  TableLeaves spare;
  PageStoreBuffers pages;
  std::vector<std::pair<std::uint32_t, std::size_t>> order;  // leaves by page, table index
  PageSet overflow;
};

// readTableLeaves, with `memory` (not null) of an earlier reading: when it was taken from
// the same main file and log, for the same roots, and the log still holds the frames it
// saw (same salts, the same running checksum at its last frame), a leaf whose page and
// overflow pages no frame after those rewrote is taken from it instead of being read.
// So too after the log restarted once, when it still shows every frame its old
// generation wrote after those (pagesWrittenBeforeRestart): then no frame of either
// generation since may have rewritten the leaf's pages.
// The answer is the one readTableLeaves gives: a page that no later frame names is, as of
// the last commit, what it was then (a checkpoint copies into the main file only pages of
// frames of the same log, and the log restarts, with new salts, only after all of them).
// The tree's interior pages and the header are always read. Afterwards `memory` holds this
// reading when it was made in write-ahead-log mode from a log with a valid header, and
// nothing otherwise (also after an error: `held` false).
Result<TableLeafReading> readTableLeaves(const std::string& databasePath,
                                         const std::vector<std::int64_t>& rootPages,
                                         std::int64_t nowNanoseconds, TableLeafMemory* memory);

// The rows of `now` that lie on a leaf that `then` did not hold with the same digest (a
// page written since, or one that was not a leaf of the table then), ascending. The
// promise: a row of `now` not listed is exactly what it was in `then` (same row id, same
// record bytes, overflow included). Rows of `then` that `now` lacks are not listed.
// `then` and `now` are readings of one table; `then` needs no row ids.
std::vector<std::int64_t> rowsOnChangedLeaves(const TableLeafDigests& then,
                                              const TableLeafDigests& now);

// The row-id ranges ([first, last], ascending, disjoint) of the leaves of `then` that
// `now` does not hold with the same digest at the same page. The promise: a row of `then`
// that `now` lacks lies in one of them, so the rows that went are found without listing
// every row `then` held. Neither reading needs row ids.
std::vector<std::pair<std::int64_t, std::int64_t>> rowRangesOfChangedLeaves(
    const TableLeafDigests& then, const TableLeafDigests& now);

// "page:digest:first:last" per leaf joined by blanks: the leaves in a compact text for a
// store (the row ids are left out). Nothing from parse for any other text.
std::string leafDigestsText(const TableLeafDigests& table);
std::optional<TableLeafDigests> parseLeafDigestsText(std::string_view text);

}  // namespace orvanel::knowledge::sqlite_log
