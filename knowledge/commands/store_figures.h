// Small readings that several command reports share.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

class SQLiteDatabase;

// The number of stored sessions and the sums of their message and block counts.
struct SessionTotals {
  std::int64_t sessions = 0;
  std::int64_t messages = 0;
  std::int64_t blocks = 0;
};

// The store's totals; the store's error.
KnowledgeResult<SessionTotals> sessionTotals(SQLiteDatabase& database);

// True when something exists at `path`, following links.
bool pathExists(const std::string& path);

// {provider raw name: stored sessions} for the providers that have any; the store's error.
KnowledgeResult<Json> providerSessionCounts(SQLiteDatabase& database);

}  // namespace orvanel::knowledge
