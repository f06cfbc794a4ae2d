// Small readings that several command reports share.
#pragma once

#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

class SQLiteDatabase;

// True when something exists at `path`, following links.
bool pathExists(const std::string& path);

// {provider raw name: stored sessions} for the providers that have any; the store's error.
KnowledgeResult<Json> providerSessionCounts(SQLiteDatabase& database);

}  // namespace orvanel::knowledge
