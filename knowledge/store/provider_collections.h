// ProviderCollections: sources that hold many sessions in one file (the OpenCode database)
// are stored as a collection: all sessions of (provider, source path) are replaced or
// removed together, and a source row keeps the fingerprint they were read at. Borrows the
// connection, which must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/provider.h"
#include "knowledge/model/transcript_message.h"
#include "knowledge/store/session_rows.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// Session keys with the digest of the source rows each session was read from.
using SessionDigests = std::unordered_map<std::string, std::string>;

// More writes that belong to the same transaction as a collection's (none when empty);
// its error rolls the whole transaction back.
using CollectionWrites = std::function<KnowledgeStatus()>;

class ProviderCollections final {
 public:
  explicit ProviderCollections(SQLiteDatabase& database) : database_(database), rows_(database) {}

  // Replaces all sessions of the collection (provider, sourcePath) in one write
  // transaction: 'delete' rows for sessions that left, an 'upsert' per new session, the
  // digest of each session that `digests` names, `alongside`, the provider_sources row
  // with kParserVersion and indexed_at.
  KnowledgeStatus replaceProviderCollection(Provider provider, const std::string& sourcePath,
                                            const std::vector<ParsedSession>& sessions,
                                            std::int64_t size, double modified,
                                            const std::string& fingerprint,
                                            const SessionDigests& digests = {},
                                            const CollectionWrites& alongside = {});
  // A replacement written while its sessions are read, in three steps that the caller
  // runs inside one write transaction of its own (SQLiteDatabase::writeTransaction), with
  // one `recordedAt` (SQLiteDatabase::now) for all three. The outcome equals
  // replaceProviderCollection's with the same sessions and digests.
  // First, before any session: removes every stored session of the collection, with a
  // 'delete' row for each whose key is not among `keys` (the sessions to be written).
  KnowledgeStatus beginReplacement(Provider provider, const std::string& sourcePath,
                                   const std::vector<std::string>& keys,
                                   const std::string& recordedAt);
  // Then each session, with an 'upsert' row and its digest.
  KnowledgeStatus writeReplacementSession(const ParsedSession& session, const std::string& digest,
                                          const std::string& recordedAt);
  // Last, after the caller's own writes that belong to the replacement: the provider_sources
  // row with kParserVersion and indexed_at.
  KnowledgeStatus finishReplacement(Provider provider, const std::string& sourcePath,
                                    std::int64_t size, double modified,
                                    const std::string& fingerprint, const std::string& recordedAt);
  // Brings the collection to the source's sessions in one write transaction. `current`
  // names every session the source holds now, with its digest; `changed` holds those of
  // them to write. A stored session missing from `current` is removed with a 'delete'
  // row; each changed one replaces its stored copy (or is added) with an 'upsert' row and
  // its digest; every other stored session stays as it is. Then `alongside`, and the
  // provider_sources row and indexed_at as replaceProviderCollection writes them. The
  // result equals a replacement by all of the source's sessions when the unchanged ones
  // were stored from the same rows.
  KnowledgeStatus updateProviderCollection(Provider provider, const std::string& sourcePath,
                                           const std::vector<ParsedSession>& changed,
                                           const SessionDigests& current, std::int64_t size,
                                           double modified, const std::string& fingerprint,
                                           const CollectionWrites& alongside = {});
  // Brings the collection up to date in one write transaction from what changed alone:
  // each stored session of `removed` (keys) goes with a 'delete' row, each of `changed`
  // replaces its stored copy (or is added) with an 'upsert' row and its digest from
  // `digests`, every other stored session stays; then `alongside`, the provider_sources
  // row and indexed_at. The result equals updateProviderCollection's when `removed` holds
  // every stored session the source no longer has.
  KnowledgeStatus applyProviderCollectionChanges(Provider provider, const std::string& sourcePath,
                                                 const std::vector<ParsedSession>& changed,
                                                 const std::vector<std::string>& removed,
                                                 const SessionDigests& digests, std::int64_t size,
                                                 double modified, const std::string& fingerprint,
                                                 const CollectionWrites& alongside = {});
  // Whether the collection's source row exists with kParserVersion.
  KnowledgeResult<bool> providerSourceHasParserVersion(Provider provider,
                                                       const std::string& sourcePath);
  // The stored digests of those of `keys` that the collection holds with one.
  KnowledgeResult<SessionDigests> sessionDigestsOf(Provider provider, const std::string& sourcePath,
                                                   const std::vector<std::string>& keys);
  // The digests of the collection's stored sessions, when a new read can be compared with
  // them: its source row exists with kParserVersion and every stored session has a
  // digest. Empty otherwise (a collection never stored, stored by another parser version
  // or before digests were kept), which asks for a full replacement.
  KnowledgeResult<std::optional<SessionDigests>> sessionDigests(Provider provider,
                                                                const std::string& sourcePath);
  // Removes the collection's sessions (a 'delete' each), its source row and its stored
  // source rows (CollectionSourceRows); the number of sessions removed. Writes nothing when neither exists.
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
  // Deletes the session's full-text rows and its row (its messages, blocks, lineage and
  // digest go with it).
  KnowledgeStatus deleteSession(const std::string& sessionKey);
  KnowledgeStatus writeSession(const ParsedSession& session, const SessionDigests& digests,
                               const std::string& recordedAt);
  KnowledgeStatus writeSource(Provider provider, const std::string& sourcePath,
                              std::int64_t size, double modified, const std::string& fingerprint,
                              const std::string& recordedAt);

  SQLiteDatabase& database_;
  SessionRows rows_;
};

}  // namespace orvanel::knowledge
