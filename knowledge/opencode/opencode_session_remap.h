// The second step of the reads that digest before they map: the sessions whose digest
// changed are read again by row id, checked against the digest just taken, and mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/opencode/opencode_session_mapping.h"
#include "knowledge/opencode/read_only_sqlite.h"

namespace orvanel::knowledge::opencode_read {

// Reads the message and part rows listed by row id (all rows of the sessions at
// `changed`, indices into `sessionRows` and `entries`), groups them as a read of every row
// does, and maps each of those sessions into its entry, adding its messages without parts
// to `*skipped`. False (nothing mapped is to be used) when a session's rows do not digest
// to its entry's digest: they were not the rows digested. Errors: the queries', the
// checkpoint's, parseSession's, and malformed rows (opencode_partial_parse).
KnowledgeResult<bool> remapSessions(ReadOnlySQLite& connection,
                                    const std::vector<OpenCodeRow>& sessionRows,
                                    const std::vector<std::size_t>& changed,
                                    const std::vector<std::int64_t>& messageRowids,
                                    const std::vector<std::int64_t>& partRowids,
                                    std::vector<OpenCodeSessionRead>& entries,
                                    const std::string& database, std::int64_t consumedBytes,
                                    const Checkpoint& checkpoint, std::int64_t* skipped);

}  // namespace orvanel::knowledge::opencode_read
