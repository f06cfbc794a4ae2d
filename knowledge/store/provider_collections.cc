// Provider collections (one database of sessions per source) and transcript file states.
#include "knowledge/store/change_log.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {
namespace {

SQLiteValue collectionTextValue(const std::string& value) { return SQLiteValue::text(value); }
SQLiteValue providerText(Provider provider) {
  return SQLiteValue::text(std::string(rawValue(provider)));
}

}  // namespace

KnowledgeResult<std::vector<SQLiteRow>> SQLiteDatabase::collectionSessions(
    Provider provider, const std::string& sourcePath) {
  return query("SELECT session_key,session_id FROM sessions WHERE provider=? AND path=?",
               {providerText(provider), collectionTextValue(sourcePath)});
}

KnowledgeStatus SQLiteDatabase::replaceProviderCollection(
    Provider provider, const std::string& sourcePath, const std::vector<ParsedSession>& sessions,
    std::int64_t size, double modified, const std::string& fingerprint) {
  KnowledgeResult<std::vector<SQLiteRow>> old = collectionSessions(provider, sourcePath);
  if (!old) return old.error();
  std::set<std::string> newKeys;
  for (const ParsedSession& session : sessions) newKeys.insert(session.key);
  const std::string recordedAt = now();
  return writeTransaction([&]() -> KnowledgeStatus {
    for (const SQLiteRow& row : old.value()) {
      const std::string key = row.string("session_key");
      if (KnowledgeStatus done = deleteFTS(key); !done) return done;
      if (KnowledgeStatus done = execute("DELETE FROM sessions WHERE session_key=?", {collectionTextValue(key)});
          !done) {
        return done;
      }
      if (!newKeys.contains(key)) {
        if (KnowledgeStatus done =
                logChange(*this, key, row.string("session_id"), true, recordedAt);
            !done) {
          return done;
        }
      }
    }
    for (const ParsedSession& session : sessions) {
      if (KnowledgeStatus done = insertSession(session); !done) return done;
      if (KnowledgeStatus done = logChange(*this, session.key, session.id, false, recordedAt);
          !done) {
        return done;
      }
    }
    if (KnowledgeStatus done = execute(
            "INSERT OR REPLACE INTO provider_sources(path,provider,size,modified,fingerprint,"
            "parser_version) VALUES(?,?,?,?,?,?)",
            {collectionTextValue(sourcePath), providerText(provider), SQLiteValue::integer(size),
             SQLiteValue::real(modified), collectionTextValue(fingerprint), SQLiteValue::integer(kParserVersion)});
        !done) {
      return done;
    }
    return writeIndexedAt(recordedAt);
  });
}

KnowledgeResult<std::int64_t> SQLiteDatabase::removeProviderCollection(
    Provider provider, const std::string& sourcePath) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = collectionSessions(provider, sourcePath);
  if (!rows) return rows.error();
  KnowledgeResult<bool> hasSource = hasProviderCollection(provider, sourcePath);
  if (!hasSource) return hasSource.error();
  if (rows.value().empty() && !hasSource.value()) return std::int64_t{0};
  const std::string recordedAt = now();
  KnowledgeStatus removed = writeTransaction([&]() -> KnowledgeStatus {
    for (const SQLiteRow& row : rows.value()) {
      const std::string key = row.string("session_key");
      if (KnowledgeStatus done = deleteFTS(key); !done) return done;
      if (KnowledgeStatus done = execute("DELETE FROM sessions WHERE session_key=?", {collectionTextValue(key)});
          !done) {
        return done;
      }
      if (KnowledgeStatus done = logChange(*this, key, row.string("session_id"), true, recordedAt);
          !done) {
        return done;
      }
    }
    return execute("DELETE FROM provider_sources WHERE path=?", {collectionTextValue(sourcePath)});
  });
  if (!removed) return removed.error();
  return static_cast<std::int64_t>(rows.value().size());
}

KnowledgeResult<bool> SQLiteDatabase::hasProviderCollection(Provider provider,
                                                            const std::string& sourcePath) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      query("SELECT path FROM provider_sources WHERE path=? AND provider=?",
            {collectionTextValue(sourcePath), providerText(provider)});
  if (!rows) return rows.error();
  return !rows.value().empty();
}

KnowledgeResult<bool> SQLiteDatabase::providerSourceIsCurrent(const std::string& path,
                                                              const std::string& fingerprint) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      query("SELECT fingerprint,parser_version FROM provider_sources WHERE path=?", {collectionTextValue(path)});
  if (!rows) return rows.error();
  if (rows.value().empty() || fingerprint.empty()) return false;
  const SQLiteRow& row = rows.value().front();
  return row.string("fingerprint") == fingerprint && row.int64("parser_version") == kParserVersion;
}

KnowledgeResult<std::map<std::string, SourceFileState>> SQLiteDatabase::allFileStates() {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      query("SELECT path,session_key,size,modified,parser_version FROM source_files");
  if (!rows) return rows.error();
  std::map<std::string, SourceFileState> states;
  for (const SQLiteRow& row : rows.value()) {
    states[row.string("path")] =
        SourceFileState{row.string("session_key"), row.int64("size"), row.doubleValue("modified"),
                        row.int64("parser_version")};
  }
  return states;
}

KnowledgeResult<std::int64_t> SQLiteDatabase::removeMissingFiles(
    const std::set<std::string>& seen) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = query(
      "SELECT sf.path,sf.session_key,s.session_id\n"
      "FROM source_files sf JOIN sessions s ON s.session_key=sf.session_key");
  if (!rows) return rows.error();
  std::int64_t removed = 0;
  for (const SQLiteRow& row : rows.value()) {
    const std::string path = row.string("path");
    if (seen.contains(path)) continue;
    const std::string key = row.string("session_key");
    KnowledgeStatus done = writeTransaction([&]() -> KnowledgeStatus {
      const std::string recordedAt = now();
      if (KnowledgeStatus step = deleteFTS(key); !step) return step;
      if (KnowledgeStatus step = execute("DELETE FROM sessions WHERE session_key = ?", {collectionTextValue(key)});
          !step) {
        return step;
      }
      if (KnowledgeStatus step = execute("DELETE FROM source_files WHERE path = ?", {collectionTextValue(path)});
          !step) {
        return step;
      }
      return logChange(*this, key, row.string("session_id"), true, recordedAt);
    });
    if (!done) return done.error();
    ++removed;
  }
  return removed;
}

KnowledgeResult<std::map<std::string, std::int64_t>> SQLiteDatabase::providerCounts() {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      query("SELECT provider, count(*) AS count FROM sessions GROUP BY provider ORDER BY provider");
  if (!rows) return rows.error();
  std::map<std::string, std::int64_t> counts;
  for (const SQLiteRow& row : rows.value()) counts[row.string("provider")] = row.int64("count");
  return counts;
}

KnowledgeResult<std::int64_t> SQLiteDatabase::messageCount(const std::string& key) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      query("SELECT message_count FROM sessions WHERE session_key=?", {collectionTextValue(key)});
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::int64_t{0};
  return rows.value().front().int64("message_count");
}

}  // namespace orvanel::knowledge
