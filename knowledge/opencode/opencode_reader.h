// OpenCodeReader: turns OpenCode's session store (the session, message and part tables of
// its SQLite database, or a translated OpenCode document) into canonical ParsedSession
// values. It fails closed: inconsistent rows or unreadable JSON fail the whole read, never
// a partial set of sessions. Stateless; every call runs on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "knowledge/model/canonical_block.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/transcript_message.h"
#include "knowledge/opencode/opencode_read_limits.h"
#include "knowledge/opencode/opencode_row_digests.h"
#include "knowledge/opencode/opencode_session_mapping.h"
#include "knowledge/opencode/read_only_sqlite.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/store/collection_source_rows.h"

namespace orvanel::knowledge {

// Session keys with the digest of the rows each session was last stored from.
using OpenCodeSessionDigests = std::unordered_map<std::string, std::string>;

// The root pages of the session, message and part tables (0 when one is missing).
struct OpenCodeTableRoots {
  std::int64_t session = 0;
  std::int64_t message = 0;
  std::int64_t part = 0;

  bool operator==(const OpenCodeTableRoots&) const = default;
};

// What a read that digests every row keeps besides its sessions, so that a later read can
// start from it: every session, message and part row (orphans included) as kept, and where the
// tables are rooted.
struct OpenCodeScanRows {
  SourceRows rows;
  OpenCodeTableRoots roots;
};

// Receives the sessions of a streamed read (OpenCodeReader::streamSessions) in session id
// order, on the reading thread; an error from either call ends the read with that error.
struct OpenCodeSessionSink {
  // Once, before the first session: the key of every session the read will deliver.
  std::function<KnowledgeStatus(const std::vector<std::string>& keys)> begin;
  // Each session with its digest, mapped (OpenCodeSessionRead::session is always set).
  std::function<KnowledgeStatus(OpenCodeSessionRead&& read)> session;
};

namespace OpenCodeReader {

// Reads every session of the database at `database`: binds its file set (limit
// maximumDatabaseBytes), checks its identity, opens it read-only (as an immutable snapshot
// when it is a write-ahead-log database without log files, so that nothing is created
// beside it), and inside one read transaction checks the identity again, checks that the
// three tables and the columns it reads exist, reads them and maps each session row in id
// order; the identity is checked once more at the end. `anchorCheckpoint` runs between the
// steps and rows and its error ends the read unchanged. Sessions carry `database` as their
// path and the set's total size as consumed bytes.
//
// What OpenCode leaves behind in normal use is passed over and counted in
// `*skippedRecords` (when given): message rows whose session is gone (a deleted session),
// part rows whose message is gone, and messages without any part row (an aborted turn).
// Errors: those of OpenCodeBoundFiles and ReadOnlySQLite; opencode_schema_unsupported "The
// OpenCode database does not expose the canonical session/message/part tables: " followed
// by "table T is missing" or "column T.C is missing"; opencode_partial_parse "OpenCode
// contains orphaned or duplicate records" (a duplicate session or message id) or "OpenCode
// contains malformed or incomplete message records" (unreadable message or part JSON, or a
// message whose parts give no block).
KnowledgeResult<std::vector<ParsedSession>> parse(const std::string& database,
                                                  const OpenCodeReadLimits& limits,
                                                  const Checkpoint& anchorCheckpoint = {},
                                                  std::int64_t* skippedRecords = nullptr);

// As parse, but each session's rows are digested first (its session row, then each of its
// messages in read order with the sum of that message's part digests) and only sessions
// whose digest differs from `known` (or that `known` lacks) are mapped. With digests known,
// the parts are digested in storage order without being kept, and only the changed
// sessions' rows are read again (by row id) to be mapped. Unmapped sessions are neither
// checked for malformed JSON nor charged their mapping's cost; their messages without any
// part row are still counted in `*skippedRecords`, so the count equals parse's. When the
// parts were digested in storage order (and only then), `*scanRows` receives every row
// as digested and the tables' roots. Errors: those of parse, for the rows that are mapped.
KnowledgeResult<std::vector<OpenCodeSessionRead>> parseChanged(
    const std::string& database, const OpenCodeReadLimits& limits,
    const OpenCodeSessionDigests& known, const Checkpoint& anchorCheckpoint = {},
    std::int64_t* skippedRecords = nullptr, std::optional<OpenCodeScanRows>* scanRows = nullptr);

// As parse with no known digests, but each session goes to `sink` as soon as its rows are
// read, so that the read holds the rows of one session at a time, never the whole
// collection: the messages and the parts (joined to their messages) are read in two
// cursors ordered by session id. The sessions, digests and `*skippedRecords` equal
// parseChanged's with no known digests. False (no error) when the database holds anything
// such a read could map differently from that one, or that would fail it: duplicate or
// unreadable rows, ids that are not valid UTF-8 text, a part not joined to a message that
// parse would join it to. What `sink` received is then to be discarded and the database
// read whole instead (parse gives the exact outcome). Errors: those of parse's binding,
// identity, connection and queries, the checkpoint's, and the sink's.
KnowledgeResult<bool> streamSessions(const std::string& database, const OpenCodeReadLimits& limits,
                                     const OpenCodeSessionSink& sink,
                                     const Checkpoint& anchorCheckpoint = {},
                                     std::int64_t* skippedRecords = nullptr);

// A session row (`row`: the six session texts) as kept for later reads: its id, and the
// digest of its texts.
SourceRow sessionRowDigest(OpenCodeRowHasher& hasher, std::int64_t rowid,
                           const std::vector<std::string>& row);

// Reads a translated OpenCode document {"info": {...}, "messages": [{"info", "parts"}]}
// back into a session by building the rows the database reader would have read and
// mapping them with parseSession; the same row and byte budget applies. The path is
// "translated://opencode/" + the session id. Errors: opencode_invalid_limits,
// opencode_translation_invalid, opencode_result_too_large.
KnowledgeResult<ParsedSession> parseTranslated(const Json& document,
                                               const OpenCodeReadLimits& limits);

}  // namespace OpenCodeReader
}  // namespace orvanel::knowledge
