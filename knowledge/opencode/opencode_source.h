// The OpenCode source of an index run: one live database indexed as one collection of
// sessions, re-read only when its fingerprint changed, accepted only from a read whose
// fingerprints before and after agree, and brought up to date session by session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/transcript_message.h"
#include "knowledge/opencode/opencode_fingerprint.h"
#include "knowledge/opencode/opencode_leaf_memory.h"
#include "knowledge/opencode/opencode_reader.h"
#include "knowledge/opencode/sqlite_log/log_position.h"
#include "knowledge/opencode/sqlite_log/table_leaves.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// The fingerprint limit of every capture of the index run and freshness check (2 GiB).
inline constexpr std::int64_t kOpenCodeMaximumDatabaseBytes = 2147483648;
// Reads of one snapshot before a database that keeps changing is given up.
inline constexpr int kOpenCodeSnapshotAttempts = 3;

struct OpenCodeSnapshot {
  // Every session of the database in id order; mapped only where its digest is not known.
  std::vector<OpenCodeSessionRead> sessions;
  std::int64_t skippedRecords = 0;  // rows the accepted read passed over
  OpenCodeFingerprint fingerprint;  // taken after the accepted read
  // The log's position at the accepted read (none without a write-ahead log), and what the
  // read kept of every row when it digested them all.
  std::optional<sqlite_log::LogPosition> position;
  std::optional<OpenCodeScanRows> scan;
  // The leaves of the three tables at the accepted read, when it kept its rows and they
  // could be read.
  std::optional<sqlite_log::TableLeafReading> leaves;
};

// Called with the attempt number (from 1) right before each read of a snapshot. The
// runtime passes none; tests write to the database or move their clock here.
using OpenCodeReadHook = std::function<void(int attempt)>;

// Reads every session of `database` until a read is bracketed by equal fingerprints: the
// first read's "before" is `initial`, later ones take a fresh capture. Sessions whose rows
// digest as in `known` are not mapped (OpenCodeReader::parseChanged). At most
// `maximumAttempts` reads; all fail with opencode_snapshot_changed "The OpenCode database
// changed while it was being indexed; retry after the writer settles" (also for 0
// attempts). When `known` is not empty, each read takes the log's position (with
// `clock`'s wall time as now, sqlite_log::readLogPosition; `clock` is then required), keeps
// every row as digested (OpenCodeSnapshot::scan) and, after the read, the tables' leaf
// digests (sqlite_log::readTableLeaves, read again while the files move under it, at most
// kOpenCodeSnapshotAttempts times; none when they cannot be read). The deadline is checked before the first
// read, after each read and before each retry (index_timeout); it is also the reader's
// checkpoint. A capture or read error ends the call at once. Writes nothing. With
// `memory`, the leaves are read through what it kept of an earlier reading (same answer).
KnowledgeResult<OpenCodeSnapshot> stableOpenCodeSnapshot(
    const std::string& database, const OpenCodeFingerprint& initial, int maximumAttempts,
    const KnowledgeIndexDeadline& deadline, const OpenCodeReadHook& beforeRead = {},
    const OpenCodeSessionDigests& known = {}, const Clock* clock = nullptr,
    OpenCodeLeafMemory* memory = nullptr);

// What the OpenCode steps add to an index run.
// How the OpenCode steps of a run read the database.
enum class OpenCodeRead {
  kNone,           // not read: gone, unchanged, or failed before a read
  kLoggedRows,     // only the rows its log named since the stored position
  kChangedLeaves,  // only the rows on leaves that changed since the stored leaf digests
  kEveryRow,
};

struct OpenCodeSourceOutcome {
  std::int64_t discovered = 0;  // 1 when a file exists at the path, else 0
  std::int64_t changed = 0;
  std::int64_t unchanged = 0;
  std::int64_t failed = 0;
  std::int64_t removed = 0;
  std::int64_t skippedRecords = 0;  // rows of the database's new read passed over
  Json failures = Json::array();  // {"provider": "opencode", "path", "reason"}
  OpenCodeRead read = OpenCodeRead::kNone;  // how the accepted read was made
  // The steps failed for another reason than a writer moving the files under the read
  // (opencode_snapshot_changed) or malformed rows in a database that still reads
  // (opencode_partial_parse): the database is not one the reader can read (unreadable,
  // replaced, emptied, its log cut), so the store cannot be brought up to date with it,
  // whether or not it holds sessions read from it.
  bool unreadable = false;
};

// The OpenCode steps of an index run for the database at `database`: nothing there
// removes the stored collection; an unchanged fingerprint leaves it alone; otherwise a
// stable snapshot updates the collection in one write transaction. The update writes only
// the sessions whose rows changed since they were stored and removes vanished ones; it
// replaces the whole collection when the stored sessions cannot be compared (never stored
// with digests, or by another parser version). When the collection's rows and log
// position were stored (CollectionSourceRows) and the log can tell which rows were written
// since (sqlite_log::changesSince), the snapshot reads only those rows
// (OpenCodeReader::parseLogged), bracketed by fingerprints as a full read is. When the log
// cannot tell (a checkpoint wrote the main file, the log restarted or is gone) but leaf
// digests were stored, the rows it reads again are those on leaves whose digest changed,
// those the log named since the digests were taken, and the stored rows that are gone;
// the schema must be the one the digests were taken under. Otherwise it reads every row,
// and keeps the rows, position and leaf digests for the next run when it digested them
// all (and forgets them when not). A failure of the
// fingerprint, the snapshot or the replacement is counted and listed (the stored sessions
// stay as they were); index_timeout and the removal's store errors end the run.
// `memory` (a long-lived process's, or none) spares reading again the leaves that no page
// written since touches and parsing again the leaves text it stored last; what is read,
// stored and answered is what a run without it reads, stores and answers.
// `captured`, when given, is a fingerprint of the database taken earlier in the same
// refresh (by its freshness check); it stands for the steps' own first capture: whether
// the stored collection is current is decided by it, and it opens the first read's
// bracket, so a commit made since it was taken shows as a fingerprint that differs after
// that read, and the database is read again.
KnowledgeResult<OpenCodeSourceOutcome> indexOpenCodeSource(
    SQLiteDatabase& store, const std::string& database, const KnowledgeIndexDeadline& deadline,
    const OpenCodeReadHook& beforeRead = {}, OpenCodeLeafMemory* memory = nullptr,
    const OpenCodeFingerprint* captured = nullptr);

// True when the database must be indexed again: its fingerprint differs from the stored
// one, or it cannot be fingerprinted while something exists at its path or the store
// still holds its collection. Store errors pass through. `captured`, when given, receives the
// fingerprint taken (none when the database could not be fingerprinted).
KnowledgeResult<bool> openCodeSourceIsStale(SQLiteDatabase& store, const std::string& database,
                                            std::optional<OpenCodeFingerprint>* captured = nullptr);

}  // namespace orvanel::knowledge
