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
#include "knowledge/opencode/read_only_sqlite.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/store/collection_source_rows.h"

namespace orvanel::knowledge {

// A message row as the session mapping reads it: [id, time_created, data].
struct OpenCodeMessageRow {
  std::string id;
  std::string timeCreated;  // milliseconds since 1970 as text
  std::string data;         // a JSON object
};

// Part rows ([message_id, id, data]) by message id, each list in read order.
using OpenCodePartGroups = std::unordered_map<std::string, std::vector<OpenCodeRow>>;

// Session keys with the digest of the rows each session was last stored from.
using OpenCodeSessionDigests = std::unordered_map<std::string, std::string>;

// One session of a read that compares sessions with the digests they were stored at.
struct OpenCodeSessionRead {
  std::string key;     // the store's session key
  std::string digest;  // 64 lowercase hexadecimal digits over the session's rows as read
  // The mapped session; empty when its digest equals the known one, so its stored copy
  // is still what a mapping of these rows would give.
  std::optional<ParsedSession> session;
};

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

// The digest parseChanged gives a session's rows: `row` the six session texts, then the
// message rows in read order, each with its part rows ([message_id, id, data]) summed so
// that their order does not count (parts are ordered by their ids, which the sum covers).
std::string sessionDigest(const std::vector<std::string>& row,
                          const std::vector<OpenCodeMessageRow>& messageRows,
                          const OpenCodePartGroups& partsByMessage);

// Reads a translated OpenCode document {"info": {...}, "messages": [{"info", "parts"}]}
// back into a session by building the rows the database reader would have read and
// mapping them with parseSession; the same row and byte budget applies. The path is
// "translated://opencode/" + the session id. Errors: opencode_invalid_limits,
// opencode_translation_invalid, opencode_result_too_large.
KnowledgeResult<ParsedSession> parseTranslated(const Json& document,
                                               const OpenCodeReadLimits& limits);

// The session mapping shared by both readers. `row` holds at least six texts [id,
// parent_id, directory, title, time_created, time_updated]. Unreadable message or part
// JSON and messages without blocks are counted in skippedRecords, not failed; message
// ordinals are positions among all of `messageRows`, so they have gaps where a message was
// skipped. Of the skipped messages, those without any part row are also counted in
// `*partlessMessages` when given. A user message whose parts are all text parts marked
// "synthetic" (text the program added) has the role "system", unless a part's metadata
// names the role ("orvanel_role"). Fails only with what the checkpoint returns.
KnowledgeResult<ParsedSession> parseSession(const std::vector<std::string>& row,
                                            const std::vector<OpenCodeMessageRow>& messageRows,
                                            const OpenCodePartGroups& partsByMessage,
                                            const std::string& path, std::int64_t consumedBytes,
                                            const Checkpoint& checkpoint,
                                            std::int64_t* partlessMessages = nullptr);

// The blocks of one part object, ordinals from `firstOrdinal`: its metadata's stored block
// list when that is not empty, else the blocks its "type" gives (a "tool" part: a tool call
// unless its state has an "output" but no "input", then the tool result when it has an
// "output" or a "result").
std::vector<CanonicalBlock> blocksForPart(const Json& part, std::int64_t firstOrdinal);

// The stored block list of a part's metadata: "orvanel_blocks" when it is an array of
// objects, else the one other key ending in "_blocks" when it holds an array of objects;
// nothing otherwise.
std::optional<Json> compatibleBlocks(const Json& metadata);

// The value when it is a non-empty JSON string, else `fallback`.
std::string string(const Json* value, std::string_view fallback);
// A string unchanged, a number as its decimal text, a boolean as "1" or "0", anything
// else (and nullptr) as "".
std::string scalar(const Json* value);
// An optionally signed decimal integer that fits 64 bits; 0 for anything else.
std::int64_t int64(std::string_view text);
// Whole seconds in UTC ("2023-11-14T22:13:20Z"), the fraction dropped;
// "0001-01-01T00:00:00Z" below 1.
std::string iso8601(std::int64_t milliseconds);

}  // namespace OpenCodeReader
}  // namespace orvanel::knowledge
