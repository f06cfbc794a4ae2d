// Provider collections: many sessions of one source file, replaced and removed together.
#include "knowledge/store/provider_collections.h"

#include <set>

#include "knowledge/store/change_log.h"

namespace orvanel::knowledge {
namespace {

SQLiteValue providerText(Provider provider) {
  return SQLiteValue::text(std::string(rawValue(provider)));
}

}  // namespace

KnowledgeResult<std::vector<SQLiteRow>> ProviderCollections::collectionSessions(
    Provider provider, const std::string& sourcePath) {
  return database_.query("SELECT session_key,session_id FROM sessions WHERE provider=? AND path=?",
                         {providerText(provider), SQLiteValue::text(sourcePath)});
}

KnowledgeStatus ProviderCollections::replaceProviderCollection(
    Provider provider, const std::string& sourcePath, const std::vector<ParsedSession>& sessions,
    std::int64_t size, double modified, const std::string& fingerprint) {
  KnowledgeResult<std::vector<SQLiteRow>> old = collectionSessions(provider, sourcePath);
  if (!old) return old.error();
  std::set<std::string> newKeys;
  for (const ParsedSession& session : sessions) newKeys.insert(session.key);
  const std::string recordedAt = database_.now();
  return database_.writeTransaction([&]() -> KnowledgeStatus {
    for (const SQLiteRow& row : old.value()) {
      const std::string key = row.string("session_key");
      if (KnowledgeStatus done = rows_.deleteFTS(key); !done) return done;
      if (KnowledgeStatus done =
              database_.execute("DELETE FROM sessions WHERE session_key=?", {SQLiteValue::text(key)});
          !done) {
        return done;
      }
      if (!newKeys.contains(key)) {
        if (KnowledgeStatus done =
                logChange(database_, key, row.string("session_id"), true, recordedAt);
            !done) {
          return done;
        }
      }
    }
    for (const ParsedSession& session : sessions) {
      if (KnowledgeStatus done = rows_.insertSession(session); !done) return done;
      if (KnowledgeStatus done = logChange(database_, session.key, session.id, false, recordedAt);
          !done) {
        return done;
      }
    }
    if (KnowledgeStatus done = database_.execute(
            "INSERT OR REPLACE INTO provider_sources(path,provider,size,modified,fingerprint,"
            "parser_version) VALUES(?,?,?,?,?,?)",
            {SQLiteValue::text(sourcePath), providerText(provider), SQLiteValue::integer(size),
             SQLiteValue::real(modified), SQLiteValue::text(fingerprint), SQLiteValue::integer(kParserVersion)});
        !done) {
      return done;
    }
    return rows_.writeIndexedAt(recordedAt);
  });
}

KnowledgeResult<std::int64_t> ProviderCollections::removeProviderCollection(
    Provider provider, const std::string& sourcePath) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = collectionSessions(provider, sourcePath);
  if (!rows) return rows.error();
  KnowledgeResult<bool> hasSource = hasProviderCollection(provider, sourcePath);
  if (!hasSource) return hasSource.error();
  if (rows.value().empty() && !hasSource.value()) return std::int64_t{0};
  const std::string recordedAt = database_.now();
  KnowledgeStatus removed = database_.writeTransaction([&]() -> KnowledgeStatus {
    for (const SQLiteRow& row : rows.value()) {
      const std::string key = row.string("session_key");
      if (KnowledgeStatus done = rows_.deleteFTS(key); !done) return done;
      if (KnowledgeStatus done =
              database_.execute("DELETE FROM sessions WHERE session_key=?", {SQLiteValue::text(key)});
          !done) {
        return done;
      }
      if (KnowledgeStatus done =
              logChange(database_, key, row.string("session_id"), true, recordedAt);
          !done) {
        return done;
      }
    }
    return database_.execute("DELETE FROM provider_sources WHERE path=?", {SQLiteValue::text(sourcePath)});
  });
  if (!removed) return removed.error();
  return static_cast<std::int64_t>(rows.value().size());
}

KnowledgeResult<bool> ProviderCollections::hasProviderCollection(Provider provider,
                                                                 const std::string& sourcePath) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      database_.query("SELECT path FROM provider_sources WHERE path=? AND provider=?",
                      {SQLiteValue::text(sourcePath), providerText(provider)});
  if (!rows) return rows.error();
  return !rows.value().empty();
}

KnowledgeResult<bool> ProviderCollections::providerSourceIsCurrent(const std::string& path,
                                                                   const std::string& fingerprint) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT fingerprint,parser_version FROM provider_sources WHERE path=?", {SQLiteValue::text(path)});
  if (!rows) return rows.error();
  if (rows.value().empty() || fingerprint.empty()) return false;
  const SQLiteRow& row = rows.value().front();
  return row.string("fingerprint") == fingerprint && row.int64("parser_version") == kParserVersion;
}

}  // namespace orvanel::knowledge
