// The OpenCode steps of the index run, the stable snapshot and the freshness test.
#include "knowledge/opencode/opencode_source.h"

#include <sys/stat.h>

#include "knowledge/store/provider_collections.h"

namespace orvanel::knowledge {
namespace {

KnowledgeError snapshotChanged() {
  return KnowledgeError{"opencode_snapshot_changed",
                        "The OpenCode database changed while it was being indexed; retry after "
                        "the writer settles"};
}

// Links are followed here: a link to a database exists (and is refused when bound), a
// dangling one does not.
bool fileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

KnowledgeResult<OpenCodeSnapshot> stableOpenCodeSnapshot(const std::string& database,
                                                         const OpenCodeFingerprint& initial,
                                                         int maximumAttempts,
                                                         const KnowledgeIndexDeadline& deadline,
                                                         const OpenCodeReadHook& beforeRead,
                                                         const OpenCodeSessionDigests& known) {
  if (maximumAttempts <= 0) return snapshotChanged();
  if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  OpenCodeFingerprint before = initial;
  for (int attempt = 1;; ++attempt) {
    if (attempt > 1) {
      KnowledgeResult<OpenCodeFingerprint> fresh =
          OpenCodeFingerprint::capture(database, kOpenCodeMaximumDatabaseBytes);
      if (!fresh) return fresh.error();
      before = std::move(fresh).value();
    }
    if (beforeRead) beforeRead(attempt);
    std::int64_t skipped = 0;
    KnowledgeResult<std::vector<OpenCodeSessionRead>> sessions = OpenCodeReader::parseChanged(
        database, OpenCodeReadLimits::standard(), known, deadline.checkpoint(), &skipped);
    if (!sessions) return sessions.error();
    if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
    KnowledgeResult<OpenCodeFingerprint> after =
        OpenCodeFingerprint::capture(database, kOpenCodeMaximumDatabaseBytes);
    if (!after) return after.error();
    if (before == after.value()) {
      return OpenCodeSnapshot{std::move(sessions).value(), skipped, std::move(after).value()};
    }
    if (attempt >= maximumAttempts) return snapshotChanged();
    if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  }
}

KnowledgeResult<OpenCodeSourceOutcome> indexOpenCodeSource(SQLiteDatabase& store,
                                                           const std::string& database,
                                                           const KnowledgeIndexDeadline& deadline,
                                                           const OpenCodeReadHook& beforeRead) {
  OpenCodeSourceOutcome outcome;
  if (!fileExists(database)) {
    KnowledgeResult<std::int64_t> removed =
        ProviderCollections(store).removeProviderCollection(Provider::kOpencode, database);
    if (!removed) return removed.error();
    outcome.removed = removed.value();
    return outcome;
  }
  outcome.discovered = 1;
  auto steps = [&]() -> KnowledgeStatus {
    KnowledgeResult<OpenCodeFingerprint> fingerprint =
        OpenCodeFingerprint::capture(database, kOpenCodeMaximumDatabaseBytes);
    if (!fingerprint) return fingerprint.error();
    KnowledgeResult<bool> current =
        ProviderCollections(store).providerSourceIsCurrent(database, fingerprint.value().value);
    if (!current) return current.error();
    if (current.value()) {
      ++outcome.unchanged;
      return {};
    }
    KnowledgeResult<std::optional<SessionDigests>> stored =
        ProviderCollections(store).sessionDigests(Provider::kOpencode, database);
    if (!stored) return stored.error();
    static const OpenCodeSessionDigests kNone;
    KnowledgeResult<OpenCodeSnapshot> snapshot =
        stableOpenCodeSnapshot(database, fingerprint.value(), kOpenCodeSnapshotAttempts, deadline,
                               beforeRead, stored.value() ? *stored.value() : kNone);
    if (!snapshot) return snapshot.error();
    SessionDigests digests;
    std::vector<ParsedSession> changed;
    for (OpenCodeSessionRead& read : snapshot.value().sessions) {
      digests.emplace(read.key, read.digest);
      if (read.session) changed.push_back(std::move(*read.session));
    }
    const OpenCodeFingerprint& accepted = snapshot.value().fingerprint;
    ProviderCollections collections(store);
    KnowledgeStatus written =
        stored.value()
            ? collections.updateProviderCollection(Provider::kOpencode, database, changed,
                                                   digests, accepted.size, accepted.modified,
                                                   accepted.value)
            : collections.replaceProviderCollection(Provider::kOpencode, database, changed,
                                                    accepted.size, accepted.modified,
                                                    accepted.value, digests);
    if (!written) return written;
    ++outcome.changed;
    outcome.skippedRecords += snapshot.value().skippedRecords;
    return {};
  };
  KnowledgeStatus done = steps();
  if (done) return outcome;
  if (endsIndexRun(done.error())) return done.error();
  ++outcome.failed;
  outcome.failures.push_back(Json{{"provider", "opencode"},
                                  {"path", database},
                                  {"reason", done.error().code + ": " + done.error().message}});
  return outcome;
}

KnowledgeResult<bool> openCodeSourceIsStale(SQLiteDatabase& store, const std::string& database) {
  KnowledgeResult<OpenCodeFingerprint> fingerprint =
      OpenCodeFingerprint::capture(database, kOpenCodeMaximumDatabaseBytes);
  if (fingerprint) {
    KnowledgeResult<bool> current =
        ProviderCollections(store).providerSourceIsCurrent(database, fingerprint.value().value);
    if (!current) return current.error();
    return !current.value();
  }
  return ProviderCollections(store).hasProviderCollection(Provider::kOpencode, database);
}

}  // namespace orvanel::knowledge
