// The one stored session a command names by its id or a prefix of it.
#pragma once

#include <string>

#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

class SQLiteDatabase;

// `id` itself when it is a stored session key; else the key of the one session whose id
// equals `id`; else the key of the one session whose id begins with it (SessionQueries::
// resolveSession: "%", "_" and "\" match only themselves). Errors: session_not_found "No local session matches
// 'ID'"; ambiguous_session "Session ID 'ID' matches N sessions; use a longer ID or one of
// these session keys:" followed by the first ten candidate keys, each on its own line
// after two spaces, and "(M more)" for the rest (N counts at most 20 candidates); the
// store's.
KnowledgeResult<std::string> resolveSessionKey(SQLiteDatabase& database, const std::string& id);

}  // namespace orvanel::knowledge
