// The read of an OpenCode database that starts from the rows stored at its last read and
// looks only at the rows its log names: sessions whose rows did not change are not looked
// at, the others are digested (from stored row digests and the rows read again) and mapped
// when their digest differs. Applied to the stored collection, its result equals that of a
// read of every row when the log's promise holds: a row it does not name is what it was.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/opencode/opencode_reader.h"
#include "knowledge/store/collection_source_rows.h"

namespace orvanel::knowledge {

// Row ids of the three tables to look at again; any order, repeats allowed.
struct OpenCodeNamedRows {
  std::vector<std::int64_t> sessions;
  std::vector<std::int64_t> messages;
  std::vector<std::int64_t> parts;
};

// The stored digests of those of the session keys that have one.
using OpenCodeDigestLookup =
    std::function<KnowledgeResult<OpenCodeSessionDigests>(const std::vector<std::string>& keys)>;

struct OpenCodeLoggedRead {
  // The sessions that exist now and whose rows the log named (or whose messages' or parts'
  // rows it named), in id order, each with its digest; mapped where that differs from the
  // stored one or none is stored.
  std::vector<OpenCodeSessionRead> sessions;
  // Keys of the sessions whose row is gone, or now holds another id.
  std::vector<std::string> removedKeys;
  // Rows passed over among those this read digested: messages without parts in the
  // sessions it digested, named messages whose session is gone, named parts whose message
  // is gone.
  std::int64_t skippedRecords = 0;
  // The named rows that differ from their stored copies (new ones included), to store;
  // and the named rows that are gone, to remove.
  SourceRows written;
  SourceRowids removed;
};

namespace OpenCodeReader {

// Reads the database at `database` inside one read transaction, as parseChanged does
// (binding, identity), looking at the rows `named` lists and at the rows of
// `stored` (the collection's rows under the same path), and at the stored digests of the
// sessions it digests. The schema must be the one `stored` was read under (the log said
// it did not change), so it is not checked again: those reads checked the tables and
// columns, and that rows can be found by row id. Nothing (no error) when it cannot stand
// in for a read of every row: a named message whose time is not an integer
// or whose id is not text, a message id that is no longer unique, or rows read again that
// do not digest as they did. Errors: those of parseChanged (a session id held by two rows
// among those read is opencode_partial_parse), the lookup's and the store's.
KnowledgeResult<std::optional<OpenCodeLoggedRead>> parseLogged(
    const std::string& database, const OpenCodeReadLimits& limits,
    const OpenCodeDigestLookup& known, const OpenCodeNamedRows& named, CollectionSourceRows& stored,
    const Checkpoint& anchorCheckpoint = {});

}  // namespace OpenCodeReader
}  // namespace orvanel::knowledge
