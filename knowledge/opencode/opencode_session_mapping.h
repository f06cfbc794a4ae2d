// The mapping from OpenCode rows to canonical sessions, messages and blocks, shared by the
// database reader and the reader of translated documents, and the rows it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "knowledge/model/canonical_block.h"
#include "knowledge/model/checkpoint.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/opencode/read_only_sqlite.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge {

// A message row as the session mapping reads it: [id, time_created, data].
struct OpenCodeMessageRow {
  std::string id;
  std::string timeCreated;  // milliseconds since 1970 as text
  std::string data;         // a JSON object
};

// Part rows ([message_id, id, data]) by message id, each list in read order.
using OpenCodePartGroups = std::unordered_map<std::string, std::vector<OpenCodeRow>>;

// One session of a read that compares sessions with the digests they were stored at.
struct OpenCodeSessionRead {
  std::string key;     // the store's session key
  std::string digest;  // 64 lowercase hexadecimal digits over the session's rows as read
  // The mapped session; empty when its digest equals the known one, so its stored copy
  // is still what a mapping of these rows would give.
  std::optional<ParsedSession> session;
};

namespace OpenCodeReader {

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
