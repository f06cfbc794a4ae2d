// What every read of an OpenCode database checks and how it fails: the tables and columns
// it reads, whether rows can be found again by row id, and the errors of damaged rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/opencode/read_only_sqlite.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge::opencode_read {

// opencode_partial_parse "OpenCode contains orphaned or duplicate records".
KnowledgeError orphanedOrDuplicate();
// opencode_partial_parse "OpenCode contains malformed or incomplete message records".
KnowledgeError malformedRecords();

// The three tables and every column the reads name; the first one missing is named
// (opencode_schema_unsupported). Query errors pass through.
KnowledgeStatus checkSchema(ReadOnlySQLite& connection);

// Every session row (id, parent id or "", directory, title, created, updated), by id.
KnowledgeResult<std::vector<OpenCodeRow>> sessionRows(ReadOnlySQLite& connection);

// Whether the rows of session, message and part can be found again by row id: all three
// are ordinary tables and none names a column "rowid".
KnowledgeResult<bool> rowidsAddressRows(ReadOnlySQLite& connection);

// The checkpoint's status; success when there is none.
KnowledgeStatus pass(const Checkpoint& checkpoint);

}  // namespace orvanel::knowledge::opencode_read
