// ProviderCollections: sources that hold many sessions in one file (the OpenCode database)
// are stored as a collection: all sessions of (provider, source path) are replaced or
// removed together, and a source row keeps the fingerprint they were read at. Borrows the
// connection, which must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/provider.h"
#include "knowledge/model/transcript_message.h"
#include "knowledge/store/session_rows.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class ProviderCollections final {
 public:
  explicit ProviderCollections(SQLiteDatabase& database) : database_(database), rows_(database) {}

  // Replaces all sessions of the collection (provider, sourcePath) in one write
  // transaction: 'delete' rows for sessions that left, an 'upsert' per new session, the
  // provider_sources row with kParserVersion and indexed_at.
  KnowledgeStatus replaceProviderCollection(Provider provider, const std::string& sourcePath,
                                            const std::vector<ParsedSession>& sessions,
                                            std::int64_t size, double modified,
                                            const std::string& fingerprint);
  // Removes the collection's sessions (a 'delete' each) and its source row; the number of
  // sessions removed. Writes nothing when neither exists.
  KnowledgeResult<std::int64_t> removeProviderCollection(Provider provider,
                                                         const std::string& sourcePath);
  KnowledgeResult<bool> hasProviderCollection(Provider provider, const std::string& sourcePath);
  // True only for a stored row of that path with this non-empty fingerprint and
  // kParserVersion.
  KnowledgeResult<bool> providerSourceIsCurrent(const std::string& path,
                                                const std::string& fingerprint);

 private:
  KnowledgeResult<std::vector<SQLiteRow>> collectionSessions(Provider provider,
                                                             const std::string& sourcePath);

  SQLiteDatabase& database_;
  SessionRows rows_;
};

}  // namespace orvanel::knowledge
