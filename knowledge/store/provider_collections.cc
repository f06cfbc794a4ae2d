// Provider collections: many sessions of one source file, replaced and removed together.
#include "knowledge/store/provider_collections.h"

#include <set>

#include "knowledge/store/change_log.h"
#include "knowledge/store/collection_source_rows.h"
#include "knowledge/store/json_each_list.h"

namespace orvanel::knowledge {
namespace {

// Keeps the stored sessions of one provider source in step with what was last read from it. Full
// replacement and incremental change both go through deleteSession and writeSession and end in
// writeSource, so the fingerprint and parser version commit in the same transaction as the
// sessions they describe. A session's old copy is deleted before its new one is inserted, and the
// change log gets one row for the net effect. The digest and source queries let a caller choose
// between skipping, updating and replacing; a parser version other than kParserVersion rules out
// the first two.
SQLiteValue providerText(Provider provider) {
  return SQLiteValue::text(std::string(rawValue(provider)));
}

}  // namespace

KnowledgeResult<std::vector<SQLiteRow>> ProviderCollections::collectionSessions(
    Provider provider, const std::string& sourcePath) {
  // The session id is fetched along with the key because the change log needs it after the session
  // row is gone.
  return database_.query("SELECT session_key,session_id FROM sessions WHERE provider=? AND path=?",
                         {providerText(provider), SQLiteValue::text(sourcePath)});
}

// Logs nothing itself: the caller knows whether this is a real removal, which needs a 'delete'
// row, or the first half of a rewrite, which must not have one.
KnowledgeStatus ProviderCollections::deleteSession(const std::string& sessionKey) {
  if (KnowledgeStatus done = rows_.deleteFTS(sessionKey); !done) return done;
  return database_.execute("DELETE FROM sessions WHERE session_key=?",
                           {SQLiteValue::text(sessionKey)});
}

KnowledgeStatus ProviderCollections::writeSession(const ParsedSession& session,
                                                  const SessionDigests& digests,
                                                  const std::string& recordedAt) {
  if (KnowledgeStatus done = rows_.insertSession(session); !done) return done;
  if (KnowledgeStatus done = logChange(database_, session.key, session.id, false, recordedAt);
      !done) {
    return done;
  }
  auto digest = digests.find(session.key);
  // A session without a digest is still stored successfully. The gap shows up later, when
  // sessionDigests() finds it and returns no digests for the whole collection.
  if (digest == digests.end()) return {};
  return database_.execute(
      "INSERT OR REPLACE INTO provider_session_digests(session_key,digest) VALUES(?,?)",
      {SQLiteValue::text(session.key), SQLiteValue::text(digest->second)});
}

KnowledgeStatus ProviderCollections::writeSource(Provider provider, const std::string& sourcePath,
                                                 std::int64_t size, double modified,
                                                 const std::string& fingerprint,
                                                 const std::string& recordedAt) {
  // Stamping kParserVersion here is what the later checks compare against, so changing that
  // constant makes every source stored before read as out of date, even with an unchanged
  // fingerprint.
  if (KnowledgeStatus done = database_.execute(
          "INSERT OR REPLACE INTO provider_sources(path,provider,size,modified,fingerprint,"
          "parser_version) VALUES(?,?,?,?,?,?)",
          {SQLiteValue::text(sourcePath), providerText(provider), SQLiteValue::integer(size),
           SQLiteValue::real(modified), SQLiteValue::text(fingerprint),
           SQLiteValue::integer(kParserVersion)});
      !done) {
    return done;
  }
  return rows_.writeIndexedAt(recordedAt);
}

KnowledgeStatus ProviderCollections::replaceProviderCollection(
    Provider provider, const std::string& sourcePath, const std::vector<ParsedSession>& sessions,
    std::int64_t size, double modified, const std::string& fingerprint,
    const SessionDigests& digests, const CollectionWrites& alongside) {
  // The keys are gathered up front because beginReplacement must know which stored sessions will
  // come back before it deletes them.
  std::vector<std::string> keys;
  keys.reserve(sessions.size());
  for (const ParsedSession& session : sessions) keys.push_back(session.key);
  // Taken once, so that every change row of this replacement and the indexed_at value carry the
  // same time.
  const std::string recordedAt = database_.now();
  return database_.writeTransaction([&]() -> KnowledgeStatus {
    if (KnowledgeStatus done = beginReplacement(provider, sourcePath, keys, recordedAt); !done) {
      return done;
    }
    for (const ParsedSession& session : sessions) {
      if (KnowledgeStatus done = writeSession(session, digests, recordedAt); !done) return done;
    }
    // Calling an empty std::function throws, so the default argument has to be skipped. The writes
    // run before the source row, inside the transaction, and an error here undoes the sessions
    // too.
    if (alongside) {
      if (KnowledgeStatus done = alongside(); !done) return done;
    }
    return finishReplacement(provider, sourcePath, size, modified, fingerprint, recordedAt);
  });
}

KnowledgeStatus ProviderCollections::beginReplacement(Provider provider,
                                                      const std::string& sourcePath,
                                                      const std::vector<std::string>& keys,
                                                      const std::string& recordedAt) {
  // The rows are held in a vector before the first delete, so removing sessions cannot disturb the
  // iteration.
  KnowledgeResult<std::vector<SQLiteRow>> old = collectionSessions(provider, sourcePath);
  if (!old) return old.error();
  const std::set<std::string> newKeys(keys.begin(), keys.end());
  for (const SQLiteRow& row : old.value()) {
    const std::string key = row.string("session_key");
    if (KnowledgeStatus done = deleteSession(key); !done) return done;
    // With a and b stored and keys b and c, both stored sessions are deleted but only a gets a
    // 'delete' row; b and c get their 'upsert' when they are written.
    if (!newKeys.contains(key)) {
      if (KnowledgeStatus done = logChange(database_, key, row.string("session_id"), true, recordedAt);
          !done) {
        return done;
      }
    }
  }
  return {};
}

KnowledgeStatus ProviderCollections::writeReplacementSession(const ParsedSession& session,
                                                             const std::string& digest,
                                                             const std::string& recordedAt) {
  // The digest is wrapped in a one-entry map under the session's own key, so writeSession finds it
  // just as in a bulk replacement.
  return writeSession(session, SessionDigests{{session.key, digest}}, recordedAt);
}

KnowledgeStatus ProviderCollections::finishReplacement(Provider provider,
                                                       const std::string& sourcePath,
                                                       std::int64_t size, double modified,
                                                       const std::string& fingerprint,
                                                       const std::string& recordedAt) {
  return writeSource(provider, sourcePath, size, modified, fingerprint, recordedAt);
}

KnowledgeStatus ProviderCollections::updateProviderCollection(
    Provider provider, const std::string& sourcePath, const std::vector<ParsedSession>& changed,
    const SessionDigests& current, std::int64_t size, double modified,
    const std::string& fingerprint, const CollectionWrites& alongside) {
  KnowledgeResult<std::vector<SQLiteRow>> old = collectionSessions(provider, sourcePath);
  if (!old) return old.error();
  std::vector<std::string> removed;
  // With a, b and c stored and a, c and d in `current`, only b is listed as removed. Nothing here
  // adds d: it is stored only if the caller also put it in `changed`.
  for (const SQLiteRow& row : old.value()) {
    std::string key = row.string("session_key");
    if (!current.contains(key)) removed.push_back(std::move(key));
  }
  return applyProviderCollectionChanges(provider, sourcePath, changed, removed, current, size,
                                        modified, fingerprint, alongside);
}

KnowledgeStatus ProviderCollections::applyProviderCollectionChanges(
    Provider provider, const std::string& sourcePath, const std::vector<ParsedSession>& changed,
    const std::vector<std::string>& removed, const SessionDigests& digests, std::int64_t size,
    double modified, const std::string& fingerprint, const CollectionWrites& alongside) {
  const std::string recordedAt = database_.now();
  return database_.writeTransaction([&]() -> KnowledgeStatus {
    // Has three outcomes: an error, an empty optional for a session this collection does not hold,
    // or the stored id. Matching provider and path as well as key keeps a session of another
    // source from being deleted through this collection.
    auto storedID = [&](const std::string& key) -> KnowledgeResult<std::optional<std::string>> {
      KnowledgeResult<std::vector<SQLiteRow>> rows = database_.queryCached(
          "SELECT session_id FROM sessions WHERE session_key=? AND provider=? AND path=?",
          {SQLiteValue::text(key), providerText(provider), SQLiteValue::text(sourcePath)});
      if (!rows) return rows.error();
      if (rows.value().empty()) return std::optional<std::string>();
      return std::optional<std::string>(rows.value().front().string("session_id"));
    };
    for (const std::string& key : removed) {
      // The id has to be read before deleteSession, because the 'delete' row below still needs it.
      KnowledgeResult<std::optional<std::string>> id = storedID(key);
      if (!id) return id.error();
      // A key that is not stored, or is listed twice, is passed over, so the log never reports the
      // removal of something that was not there.
      if (!id.value()) continue;
      if (KnowledgeStatus done = deleteSession(key); !done) return done;
      if (KnowledgeStatus done = logChange(database_, key, *id.value(), true, recordedAt); !done) return done;
    }
    for (const ParsedSession& session : changed) {
      KnowledgeResult<std::optional<std::string>> id = storedID(session.key);
      if (!id) return id.error();
      // The old copy goes without a 'delete' row; writeSession then logs a single 'upsert',
      // whether the session was replaced or is new.
      if (id.value()) {
        if (KnowledgeStatus done = deleteSession(session.key); !done) return done;
      }
      if (KnowledgeStatus done = writeSession(session, digests, recordedAt); !done) return done;
    }
    if (alongside) {
      if (KnowledgeStatus done = alongside(); !done) return done;
    }
    return writeSource(provider, sourcePath, size, modified, fingerprint, recordedAt);
  });
}

KnowledgeResult<bool> ProviderCollections::providerSourceHasParserVersion(Provider provider,
                                                                          const std::string& sourcePath) {
  KnowledgeResult<std::vector<SQLiteRow>> source = database_.query(
      "SELECT parser_version FROM provider_sources WHERE path=? AND provider=?",
      {SQLiteValue::text(sourcePath), providerText(provider)});
  if (!source) return source.error();
  // The emptiness test must come first, as front() on an empty vector is undefined. A source that
  // was never stored thus answers false, not an error.
  return !source.value().empty() && source.value().front().int64("parser_version") == kParserVersion;
}

KnowledgeResult<SessionDigests> ProviderCollections::sessionDigestsOf(
    Provider provider, const std::string& sourcePath, const std::vector<std::string>& keys) {
  SessionDigests digests;
  if (keys.empty()) return digests;
  // The keys travel as one JSON text that json_each expands, so the statement stays the same for
  // any number of keys. The inner join leaves out sessions without a digest, so a caller must
  // treat a key missing from the result as unknown.
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT s.session_key,d.digest FROM sessions s JOIN provider_session_digests d "
      "ON d.session_key=s.session_key WHERE s.session_key IN (SELECT value FROM json_each(?)) "
      "AND s.provider=? AND s.path=?",
      {SQLiteValue::text(jsonEachList(keys)),
       providerText(provider), SQLiteValue::text(sourcePath)});
  if (!rows) return rows.error();
  for (const SQLiteRow& row : rows.value()) digests.emplace(row.string("session_key"), row.string("digest"));
  return digests;
}

KnowledgeResult<std::optional<SessionDigests>> ProviderCollections::sessionDigests(
    Provider provider, const std::string& sourcePath) {
  KnowledgeResult<std::vector<SQLiteRow>> source = database_.query(
      "SELECT parser_version FROM provider_sources WHERE path=? AND provider=?",
      {SQLiteValue::text(sourcePath), providerText(provider)});
  if (!source) return source.error();
  if (source.value().empty() || source.value().front().int64("parser_version") != kParserVersion) {
    return std::optional<SessionDigests>();
  }
  // The left join keeps sessions that have no digest row visible. An inner join, as in
  // sessionDigestsOf, would drop them and make an incomplete collection look complete.
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT s.session_key,COALESCE(d.digest,'') AS digest FROM sessions s "
      "LEFT JOIN provider_session_digests d ON d.session_key=s.session_key "
      "WHERE s.provider=? AND s.path=?",
      {providerText(provider), SQLiteValue::text(sourcePath)});
  if (!rows) return rows.error();
  SessionDigests digests;
  for (const SQLiteRow& row : rows.value()) {
    std::string digest = row.string("digest");
    // One session without a digest voids the whole answer, since it could not be compared with a
    // new read.
    if (digest.empty()) return std::optional<SessionDigests>();
    digests.emplace(row.string("session_key"), std::move(digest));
  }
  // An empty map is a valid answer here: the source is stored with the current parser version but
  // holds no sessions. That differs from the empty optional, which asks for a full replacement.
  return std::optional<SessionDigests>(std::move(digests));
}

KnowledgeResult<std::int64_t> ProviderCollections::removeProviderCollection(
    Provider provider, const std::string& sourcePath) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = collectionSessions(provider, sourcePath);
  if (!rows) return rows.error();
  KnowledgeResult<bool> hasSource = hasProviderCollection(provider, sourcePath);
  if (!hasSource) return hasSource.error();
  // Both have to be checked, because a source row can exist without sessions. In that case the
  // transaction below still runs and the result is 0 as well, so 0 does not mean that nothing was
  // written.
  if (rows.value().empty() && !hasSource.value()) return std::int64_t{0};
  const std::string recordedAt = database_.now();
  KnowledgeStatus removed = database_.writeTransaction([&]() -> KnowledgeStatus {
    for (const SQLiteRow& row : rows.value()) {
      const std::string key = row.string("session_key");
      if (KnowledgeStatus done = deleteSession(key); !done) return done;
      if (KnowledgeStatus done =
              logChange(database_, key, row.string("session_id"), true, recordedAt);
          !done) {
        return done;
      }
    }
    if (KnowledgeStatus done = CollectionSourceRows(database_).clear(sourcePath); !done) return done;
    return database_.execute("DELETE FROM provider_sources WHERE path=?", {SQLiteValue::text(sourcePath)});
  });
  if (!removed) return removed.error();
  return static_cast<std::int64_t>(rows.value().size());
}

// Looks at the source row only, not at the sessions, which is why removeProviderCollection also
// queries those.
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
  // An empty fingerprint proves nothing about the source, so it never counts as current, not even
  // against an equally empty stored one.
  if (rows.value().empty() || fingerprint.empty()) return false;
  const SQLiteRow& row = rows.value().front();
  return row.string("fingerprint") == fingerprint && row.int64("parser_version") == kParserVersion;
}

}  // namespace orvanel::knowledge
