// The OpenCode steps of the index run, the stable snapshot and the freshness test.
#include "knowledge/opencode/opencode_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "knowledge/opencode/opencode_logged_read.h"
#include "knowledge/opencode/opencode_read_position.h"
#include "knowledge/opencode/sqlite_log/read_log_position.h"
#include "knowledge/opencode/sqlite_log/table_changes.h"
#include "knowledge/store/collection_source_rows.h"
#include "knowledge/store/provider_collections.h"

namespace orvanel::knowledge {
namespace {

KnowledgeError snapshotChanged() {
  return KnowledgeError{codes::kOpencodeSnapshotChanged,
                        "The OpenCode database changed while it was being indexed; retry after "
                        "the writer settles"};
}

std::int64_t nanosecondsSince1970(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The tables' leaves as of the last commit, read again while a commit or a checkpoint
// moves the files under the read (it takes no lock, so it fails rather than mix two
// states): at most kOpenCodeSnapshotAttempts reads, the last one's error otherwise. With
// `memory`, only the leaves written since its last reading are read again.
orvanel::Result<sqlite_log::TableLeafReading> tableLeavesOf(const std::string& database,
                                                          const std::vector<std::int64_t>& roots,
                                                          const Clock& clock,
                                                          OpenCodeLeafMemory* memory) {
  for (int attempt = 1;; ++attempt) {
    orvanel::Result<sqlite_log::TableLeafReading> leaves = sqlite_log::readTableLeaves(
        database, roots, nanosecondsSince1970(clock.wallNow()),
        memory != nullptr ? &memory->readingOf(database) : nullptr);
    if (leaves || attempt >= kOpenCodeSnapshotAttempts) return leaves;
  }
}

// Links are followed here: a link to a database exists (and is refused when bound), a
// dangling one does not.
bool fileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The fingerprint a read's attempt starts from: the first attempt keeps the one given in
// `before`, a later one captures the database afresh into it.
KnowledgeStatus fingerprintBefore(int attempt, const std::string& database,
                                  OpenCodeFingerprint& before) {
  if (attempt == 1) return {};
  KnowledgeResult<OpenCodeFingerprint> fresh =
      OpenCodeFingerprint::capture(database, kOpenCodeMaximumDatabaseBytes);
  if (!fresh) return fresh.error();
  before = std::move(fresh).value();
  return {};
}

// A read accepted between equal fingerprints, and the fingerprint taken after it.
template <typename T>
using Bracketed = std::optional<std::pair<T, OpenCodeFingerprint>>;

// Whether a read's error says that the file set moved under it: a writer, or another
// connection's open making the log or its index (ours included), which the read's own
// identity checks see before the fingerprints do.
bool movedUnderTheRead(const KnowledgeError& error) {
  return error.code == codes::kOpencodeSnapshotChanged;
}

// Runs `read(attempt)` (a KnowledgeResult<std::optional<T>>) until one is bracketed by
// equal fingerprints: the first read's "before" is `initial`, later ones take a fresh
// capture. A read that gives nothing stands aside: nothing is returned at once. A read
// whose files moved under it is read again, as one whose fingerprints differ. At most
// `maximumAttempts` reads, then opencode_snapshot_changed. The deadline is checked before
// the first read, after each read and before each retry; capture errors and other read
// errors end the call at once.
template <typename T, typename Read>
KnowledgeResult<Bracketed<T>> bracketedRead(const std::string& database,
                                            const OpenCodeFingerprint& initial, int maximumAttempts,
                                            const KnowledgeIndexDeadline& deadline, Read&& read) {
  if (maximumAttempts <= 0) return snapshotChanged();
  if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  OpenCodeFingerprint before = initial;
  for (int attempt = 1;; ++attempt) {
    if (KnowledgeStatus taken = fingerprintBefore(attempt, database, before); !taken) {
      return taken.error();
    }
    KnowledgeResult<std::optional<T>> value = read(attempt);
    if (!value && !movedUnderTheRead(value.error())) return value.error();
    if (!value) {
      if (attempt >= maximumAttempts) return value.error();
      if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
      continue;
    }
    if (!value.value()) return Bracketed<T>();
    if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
    KnowledgeResult<OpenCodeFingerprint> after =
        OpenCodeFingerprint::capture(database, kOpenCodeMaximumDatabaseBytes);
    if (!after) return after.error();
    if (before == after.value()) {
      return Bracketed<T>(std::pair(std::move(*value.value()), std::move(after).value()));
    }
    if (attempt >= maximumAttempts) return snapshotChanged();
    if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  }
}

}  // namespace

KnowledgeResult<OpenCodeSnapshot> stableOpenCodeSnapshot(
    const std::string& database, const OpenCodeFingerprint& initial, int maximumAttempts,
    const KnowledgeIndexDeadline& deadline, const OpenCodeReadHook& beforeRead,
    const OpenCodeSessionDigests& known, const Clock* clock, OpenCodeLeafMemory* memory) {
  KnowledgeResult<Bracketed<OpenCodeSnapshot>> read = bracketedRead<OpenCodeSnapshot>(
      database, initial, maximumAttempts, deadline,
      [&](int attempt) -> KnowledgeResult<std::optional<OpenCodeSnapshot>> {
        OpenCodeSnapshot snapshot;
        // Taken inside the bracket: equal fingerprints around the read mean the log did
        // not move after this. Only a read that compares digests keeps its rows, so only
        // it needs one (a first read walks no log).
        if (!known.empty()) {
          snapshot.position =
              sqlite_log::readLogPosition(database, *clock);
        }
        if (beforeRead) beforeRead(attempt);
        KnowledgeResult<std::vector<OpenCodeSessionRead>> sessions = OpenCodeReader::parseChanged(
            database, OpenCodeReadLimits::standard(), known, deadline.checkpoint(),
            &snapshot.skippedRecords, known.empty() ? nullptr : &snapshot.scan);
        if (!sessions) return sessions.error();
        snapshot.sessions = std::move(sessions).value();
        // Inside the bracket, as the read: equal fingerprints around both mean they saw
        // one state of the database.
        if (snapshot.scan) {
          const OpenCodeTableRoots& roots = snapshot.scan->roots;
          orvanel::Result<sqlite_log::TableLeafReading> leaves =
              tableLeavesOf(database, {roots.session, roots.message, roots.part}, *clock, memory);
          if (leaves) snapshot.leaves = std::move(leaves).value();
        }
        return std::optional<OpenCodeSnapshot>(std::move(snapshot));
      });
  if (!read) return read.error();
  OpenCodeSnapshot snapshot = std::move(read.value()->first);
  snapshot.fingerprint = std::move(read.value()->second);
  return snapshot;
}

namespace {

// A logged read accepted between equal fingerprints, with what it brings to the store.
struct LoggedSnapshot {
  OpenCodeLoggedRead read;
  OpenCodeFingerprint fingerprint;  // taken after the accepted read
  OpenCodeReadPosition position;    // where the read stood
  OpenCodeRead how = OpenCodeRead::kLoggedRows;
  std::optional<std::string> leavesText;  // to store beside the position; none: keep stored
  // The mark of the store's connection when the leaves text this process stored last was
  // known to be the stored one without reading it (OpenCodeLeafMemory::ownStoredLeaves).
  std::optional<StoreMark> storedLeavesKnownAt;
};

// Rows named by the log since the leaf digests were taken, beyond which the digests are
// dropped (and the next read after a checkpoint reads every row) to keep the text small.
constexpr std::size_t kMostRowsNamedSinceLeaves = 65536;

void appendUnique(std::vector<std::int64_t>& into, const std::vector<std::int64_t>& more) {
  into.insert(into.end(), more.begin(), more.end());
  std::sort(into.begin(), into.end());
  into.erase(std::unique(into.begin(), into.end()), into.end());
}

// The snapshot read from the rows the log names since the stored position; nothing when
// there is no stored position or the log cannot tell, so that every row is read instead.
// Brackets and retries as stableOpenCodeSnapshot does.
KnowledgeResult<std::optional<LoggedSnapshot>> loggedOpenCodeSnapshot(
    SQLiteDatabase& store, const std::string& database, const OpenCodeFingerprint& initial,
    const KnowledgeIndexDeadline& deadline, const OpenCodeReadHook& beforeRead,
    OpenCodeLeafMemory* memory) {
  using Result = std::optional<LoggedSnapshot>;
  CollectionSourceRows rows(store);
  KnowledgeResult<std::optional<std::string>> text = rows.position(database);
  if (!text) return text.error();
  if (!text.value()) return Result();
  const std::optional<OpenCodeReadPosition> since = OpenCodeReadPosition::fromText(*text.value());
  if (!since) return Result();
  const OpenCodeTableRoots& roots = since->roots;
  const std::vector<std::int64_t> rootPages = {roots.session, roots.message, roots.part};
  const OpenCodeDigestLookup known = [&store, &database](const std::vector<std::string>& keys) {
    return ProviderCollections(store).sessionDigestsOf(Provider::kOpencode, database, keys);
  };
  // The leaves text this process stored last, known to be the stored one while no
  // connection has written the store since; this refresh writes nothing before its own
  // write transaction.
  const std::optional<OpenCodeLeafMemory::Stored> ownLeaves =
      memory != nullptr ? memory->ownStoredLeaves(database, rootPages, store) : std::nullopt;
  KnowledgeResult<Bracketed<LoggedSnapshot>> read = bracketedRead<LoggedSnapshot>(
      database, initial, kOpenCodeSnapshotAttempts, deadline,
      [&](int attempt) -> KnowledgeResult<Result> {
        OpenCodeNamedRows named;
        std::optional<std::string> leavesText;
        std::optional<StoreMark> storedLeavesKnownAt;
        OpenCodeReadPosition next;
        next.roots = roots;
        bool fromLog = false;
        if (since->log) {
          const sqlite_log::TableChangesOutcome logged =
              sqlite_log::changesSince(database, *since->log, rootPages,
                                       memory != nullptr ? &memory->treesOf(database) : nullptr);
          if (logged.available) {
            fromLog = true;
            auto collect = [&](std::int64_t root, std::vector<std::int64_t>& into) {
              const auto table = logged.changes.tables.find(root);
              if (table == logged.changes.tables.end()) return;
              into = table->second.before;
              into.insert(into.end(), table->second.after.begin(), table->second.after.end());
            };
            collect(roots.session, named.sessions);
            collect(roots.message, named.messages);
            collect(roots.part, named.parts);
            next.log = logged.changes.now;
            next.namedSinceLeaves = since->namedSinceLeaves;
            appendUnique(next.namedSinceLeaves.sessions, named.sessions);
            appendUnique(next.namedSinceLeaves.messages, named.messages);
            appendUnique(next.namedSinceLeaves.parts, named.parts);
            // The leaves stay usable while the rows named since them stay few.
            if (since->leavesStored &&
                next.namedSinceLeaves.size() <= kMostRowsNamedSinceLeaves) {
              next.leavesStored = true;
              next.leavesSchemaCookie = since->leavesSchemaCookie;
            } else {
              next.namedSinceLeaves = {};
              if (since->leavesStored) leavesText = "";
            }
          }
        }
        if (!fromLog) {
          if (!since->leavesStored) return Result();
          const sqlite_log::TableLeaves* earlierLeaves = nullptr;
          const std::string* earlierText = nullptr;
          KnowledgeResult<std::optional<std::string>> storedLeaves = std::optional<std::string>();
          OpenCodeReadPosition then = *since;
          if (ownLeaves) {
            earlierLeaves = ownLeaves->leaves;
            earlierText = ownLeaves->text;
            storedLeavesKnownAt = ownLeaves->mark;
          } else {
            storedLeaves = rows.leaves(database);
            if (!storedLeaves) return storedLeaves.error();
            if (!storedLeaves.value()) return Result();
            earlierText = &*storedLeaves.value();
            // The text this process stored last is not parsed again.
            earlierLeaves = memory != nullptr
                                ? memory->storedLeaves(database, rootPages, *earlierText)
                                : nullptr;
            if (earlierLeaves == nullptr) {
              if (!then.readLeaves(*earlierText)) return Result();
              earlierLeaves = &*then.leaves;
            }
          }
          orvanel::Result<sqlite_log::TableLeafReading> leaves =
              tableLeavesOf(database, rootPages, store.clock(), memory);
          const std::int64_t now = nanosecondsSince1970(store.clock().wallNow());
          if (!leaves || leaves.value().schemaCookie != since->leavesSchemaCookie) return Result();
          const struct {
            std::int64_t root;
            SourceRowKind kind;
            std::vector<std::int64_t>& into;
            const std::vector<std::int64_t>& namedSince;
          } tables[] = {
              {roots.session, SourceRowKind::kSession, named.sessions,
               since->namedSinceLeaves.sessions},
              {roots.message, SourceRowKind::kMessage, named.messages,
               since->namedSinceLeaves.messages},
              {roots.part, SourceRowKind::kPart, named.parts, since->namedSinceLeaves.parts},
          };
          for (const auto& table : tables) {
            const auto earlier = earlierLeaves->find(table.root);
            const auto current = leaves.value().tables.find(table.root);
            if (earlier == earlierLeaves->end() || current == leaves.value().tables.end()) {
              return Result();
            }
            table.into = sqlite_log::rowsOnChangedLeaves(earlier->second, current->second);
            table.into.insert(table.into.end(), table.namedSince.begin(), table.namedSince.end());
            // Stored rows that are gone: the read must see that they went. Only the
            // stored rows on leaves that changed can be gone.
            KnowledgeResult<std::vector<std::int64_t>> stored = rows.rowidsWithin(
                database, table.kind,
                sqlite_log::rowRangesOfChangedLeaves(earlier->second, current->second));
            if (!stored) return stored.error();
            std::set_difference(stored.value().begin(), stored.value().end(),
                                current->second.rowids.begin(), current->second.rowids.end(),
                                std::back_inserter(table.into));
          }
          next.log = sqlite_log::readLogPosition(database, now);
          next.leavesSchemaCookie = leaves.value().schemaCookie;
          next.leaves = std::move(leaves.value().tables);
          for (auto& [root, table] : *next.leaves) table.rowids.clear();
          next.leavesStored = true;
          leavesText = next.leavesText();
          // A text equal to the stored one is not written again.
          if (*leavesText == *earlierText) leavesText.reset();
        }
        if (beforeRead) beforeRead(attempt);
        KnowledgeResult<std::optional<OpenCodeLoggedRead>> changes = OpenCodeReader::parseLogged(
            database, OpenCodeReadLimits::standard(), known, named, rows, deadline.checkpoint());
        if (!changes) return changes.error();
        if (!changes.value()) return Result();
        return Result(LoggedSnapshot{
            std::move(*changes.value()), {}, std::move(next),
            fromLog ? OpenCodeRead::kLoggedRows : OpenCodeRead::kChangedLeaves,
            std::move(leavesText), storedLeavesKnownAt});
      });
  if (!read) return read.error();
  if (!read.value()) return Result();
  LoggedSnapshot snapshot = std::move(read.value()->first);
  snapshot.fingerprint = std::move(read.value()->second);
  return Result(std::move(snapshot));
}

// A replacement of the collection written while every session is read (streamed
// session by session into one write transaction of the store), accepted as
// stableOpenCodeSnapshot accepts a read: only between equal fingerprints, at most
// kOpenCodeSnapshotAttempts reads, the deadline checked before the first, after each and
// before each retry. A read whose fingerprints differ is rolled back with everything it
// wrote. Nothing (no error, nothing written) when the database cannot be streamed exactly
// as a read of every row reads it; the number of rows the read passed over otherwise.
KnowledgeResult<std::optional<std::int64_t>> streamedOpenCodeReplacement(
    SQLiteDatabase& store, const std::string& database, const OpenCodeFingerprint& initial,
    const KnowledgeIndexDeadline& deadline, const OpenCodeReadHook& beforeRead) {
  using Result = std::optional<std::int64_t>;
  if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  // Ends the store's transaction so that what it wrote is rolled back; never reported.
  const KnowledgeError abandoned{codes::kOpencodeReadAbandoned, "The streamed read was abandoned"};
  ProviderCollections collections(store);
  OpenCodeFingerprint before = initial;
  for (int attempt = 1;; ++attempt) {
    if (KnowledgeStatus taken = fingerprintBefore(attempt, database, before); !taken) {
      return taken.error();
    }
    enum class Ending { kWritten, kMoved, kNotStreamable } ending = Ending::kWritten;
    std::int64_t skipped = 0;
    const std::string recordedAt = store.now();
    KnowledgeStatus written = store.writeTransaction([&]() -> KnowledgeStatus {
      if (beforeRead) beforeRead(attempt);
      OpenCodeSessionSink sink;
      sink.begin = [&](const std::vector<std::string>& keys) {
        return collections.beginReplacement(Provider::kOpencode, database, keys, recordedAt);
      };
      sink.session = [&](OpenCodeSessionRead&& read) {
        return collections.writeReplacementSession(*read.session, read.digest, recordedAt);
      };
      KnowledgeResult<bool> streamed = OpenCodeReader::streamSessions(
          database, OpenCodeReadLimits::standard(), sink, deadline.checkpoint(), &skipped);
      if (!streamed) return streamed.error();
      if (!streamed.value()) {
        ending = Ending::kNotStreamable;
        return abandoned;
      }
      if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
      KnowledgeResult<OpenCodeFingerprint> after =
          OpenCodeFingerprint::capture(database, kOpenCodeMaximumDatabaseBytes);
      if (!after) return after.error();
      if (!(before == after.value())) {
        ending = Ending::kMoved;
        return abandoned;
      }
      // A read of every row made without digests to compare keeps no rows for later reads.
      if (KnowledgeStatus cleared = CollectionSourceRows(store).clear(database); !cleared) {
        return cleared;
      }
      return collections.finishReplacement(Provider::kOpencode, database, after.value().size,
                                           after.value().modified, after.value().value,
                                           recordedAt);
    });
    if (written) return Result(skipped);
    if (ending == Ending::kNotStreamable) return Result();
    if (ending != Ending::kMoved && !movedUnderTheRead(written.error())) return written.error();
    if (attempt >= kOpenCodeSnapshotAttempts) return snapshotChanged();
    if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  }
}

// What `memory` keeps of the leaves text once the write of `accepted` ended: `committed`
// or not, with the store's data version as seen inside it (`dataVersion`, when it could be
// read). A text committed is remembered (so that it is not parsed again), with the
// connection's mark when there is one (so that while the mark holds a later refresh need
// not read it back); a text kept stays known across the write when it was known before
// it; any other outcome forgets the mark. Leaves read but not remembered go back to
// `memory`, whose next reading reuses their storage.
void rememberWrittenLeaves(OpenCodeLeafMemory& memory, SQLiteDatabase& store,
                           const std::string& database, LoggedSnapshot& accepted,
                           bool committed, std::optional<std::int64_t> dataVersion) {
  const std::optional<StoreMark> after =
      committed && dataVersion ? StoreMark::of(store, dataVersion) : std::nullopt;
  const OpenCodeTableRoots& roots = accepted.position.roots;
  // Three distinct roots, as a text read back gives them.
  const bool distinct = roots.session != roots.message && roots.session != roots.part &&
                        roots.message != roots.part;
  if (committed && accepted.leavesText && !accepted.leavesText->empty() &&
      accepted.position.leaves && distinct) {
    memory.rememberStoredLeaves(database, {roots.session, roots.message, roots.part},
                                std::move(*accepted.leavesText),
                                std::move(*accepted.position.leaves), after);
    return;
  }
  if (accepted.position.leaves) {
    memory.handBack(database, std::move(*accepted.position.leaves));
    accepted.position.leaves.reset();
  }
  memory.keepMarkAcross(accepted.leavesText ? std::nullopt : accepted.storedLeavesKnownAt,
                        after);
}

}  // namespace

KnowledgeResult<OpenCodeSourceOutcome> indexOpenCodeSource(
    SQLiteDatabase& store, const std::string& database, const KnowledgeIndexDeadline& deadline,
    const OpenCodeReadHook& beforeRead, OpenCodeLeafMemory* memory,
    const OpenCodeFingerprint* captured) {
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
        captured != nullptr ? KnowledgeResult<OpenCodeFingerprint>(*captured)
                            : OpenCodeFingerprint::capture(database, kOpenCodeMaximumDatabaseBytes);
    if (!fingerprint) return fingerprint.error();
    KnowledgeResult<bool> current =
        ProviderCollections(store).providerSourceIsCurrent(database, fingerprint.value().value);
    if (!current) return current.error();
    if (current.value()) {
      ++outcome.unchanged;
      return {};
    }
    // A collection stored by this parser may be brought up to date from what the log says.
    KnowledgeResult<bool> comparable =
        ProviderCollections(store).providerSourceHasParserVersion(Provider::kOpencode, database);
    if (!comparable) return comparable.error();
    if (comparable.value()) {
      KnowledgeResult<std::optional<LoggedSnapshot>> logged =
          loggedOpenCodeSnapshot(store, database, fingerprint.value(), deadline, beforeRead,
                                 memory);
      if (!logged) return logged.error();
      if (logged.value()) {
        LoggedSnapshot& accepted = *logged.value();
        SessionDigests digests;
        std::vector<ParsedSession> changed;
        for (OpenCodeSessionRead& read : accepted.read.sessions) {
          digests.emplace(read.key, read.digest);
          if (read.session) changed.push_back(std::move(*read.session));
        }
        // The store's data version inside the write: no other connection commits until it ends.
        std::optional<std::int64_t> dataVersion;
        KnowledgeStatus written = ProviderCollections(store).applyProviderCollectionChanges(
            Provider::kOpencode, database, changed, accepted.read.removedKeys, digests,
            accepted.fingerprint.size, accepted.fingerprint.modified, accepted.fingerprint.value,
            [&]() -> KnowledgeStatus {
              if (memory != nullptr) {
                if (KnowledgeResult<std::int64_t> version = store.integer("PRAGMA data_version")) {
                  dataVersion = version.value();
                }
              }
              return CollectionSourceRows(store).update(database, accepted.read.removed,
                                                        accepted.read.written,
                                                        accepted.position.toText(),
                                                        accepted.leavesText);
            });
        if (memory != nullptr) {
          rememberWrittenLeaves(*memory, store, database, accepted, written.ok(), dataVersion);
        }
        if (!written) return written;
        ++outcome.changed;
        outcome.skippedRecords += accepted.read.skippedRecords;
        outcome.read = accepted.how;
        return {};
      }
    }
    KnowledgeResult<std::optional<SessionDigests>> stored =
        ProviderCollections(store).sessionDigests(Provider::kOpencode, database);
    if (!stored) return stored.error();
    if (!stored.value()) {
      // Nothing to compare with: every session is written, as it is read.
      KnowledgeResult<std::optional<std::int64_t>> streamed =
          streamedOpenCodeReplacement(store, database, fingerprint.value(), deadline, beforeRead);
      if (!streamed) return streamed.error();
      if (streamed.value()) {
        ++outcome.changed;
        outcome.skippedRecords += *streamed.value();
        outcome.read = OpenCodeRead::kEveryRow;
        return {};
      }
    }
    static const OpenCodeSessionDigests kNone;
    KnowledgeResult<OpenCodeSnapshot> snapshot = stableOpenCodeSnapshot(
        database, fingerprint.value(), kOpenCodeSnapshotAttempts, deadline, beforeRead,
        stored.value() ? *stored.value() : kNone, &store.clock(), memory);
    if (!snapshot) return snapshot.error();
    SessionDigests digests;
    std::vector<ParsedSession> changed;
    for (OpenCodeSessionRead& read : snapshot.value().sessions) {
      digests.emplace(read.key, read.digest);
      if (read.session) changed.push_back(std::move(*read.session));
    }
    const OpenCodeFingerprint& accepted = snapshot.value().fingerprint;
    // The rows and the position are kept only together and only when the read digested
    // every row; any other read forgets them, so no later read starts from stale ones.
    const std::optional<OpenCodeScanRows>& scan = snapshot.value().scan;
    const std::optional<sqlite_log::LogPosition>& position = snapshot.value().position;
    const std::optional<sqlite_log::TableLeafReading>& leaves = snapshot.value().leaves;
    auto keepRows = [&]() -> KnowledgeStatus {
      CollectionSourceRows rows(store);
      if (!scan || (!position && !leaves)) return rows.clear(database);
      OpenCodeReadPosition kept;
      kept.log = position;
      kept.roots = scan->roots;
      if (leaves) {
        kept.leavesStored = true;
        kept.leaves = leaves->tables;
        kept.leavesSchemaCookie = leaves->schemaCookie;
      }
      return rows.replace(database, scan->rows, kept.toText(), kept.leavesText());
    };
    ProviderCollections collections(store);
    KnowledgeStatus written = stored.value()
                                  ? collections.updateProviderCollection(
                                        Provider::kOpencode, database, changed, digests,
                                        accepted.size, accepted.modified, accepted.value, keepRows)
                                  : collections.replaceProviderCollection(
                                        Provider::kOpencode, database, changed, accepted.size,
                                        accepted.modified, accepted.value, digests, keepRows);
    if (!written) return written;
    ++outcome.changed;
    outcome.skippedRecords += snapshot.value().skippedRecords;
    outcome.read = OpenCodeRead::kEveryRow;
    return {};
  };
  KnowledgeStatus done = steps();
  if (done) return outcome;
  if (endsIndexRun(done.error())) return done.error();
  // A writer moving the files under the read, or rows it left malformed in a database that
  // still reads, leave the stored sessions the last good answer; anything else means the
  // database cannot be read as one.
  outcome.unreadable = done.error().code != codes::kOpencodeSnapshotChanged &&
                       done.error().code != codes::kOpencodePartialParse;
  ++outcome.failed;
  outcome.failures.push_back(Json{{"provider", "opencode"},
                                  {"path", database},
                                  {"reason", done.error().code + ": " + done.error().message}});
  return outcome;
}

KnowledgeResult<bool> openCodeSourceIsStale(SQLiteDatabase& store, const std::string& database,
                                            std::optional<OpenCodeFingerprint>* captured) {
  KnowledgeResult<OpenCodeFingerprint> fingerprint =
      OpenCodeFingerprint::capture(database, kOpenCodeMaximumDatabaseBytes);
  if (captured != nullptr) {
    *captured = fingerprint ? std::optional<OpenCodeFingerprint>(fingerprint.value())
                            : std::nullopt;
  }
  if (fingerprint) {
    KnowledgeResult<bool> current =
        ProviderCollections(store).providerSourceIsCurrent(database, fingerprint.value().value);
    if (!current) return current.error();
    return !current.value();
  }
  // Something there that cannot be fingerprinted is no database the store is current with,
  // whether or not it ever was one.
  if (fileExists(database)) return true;
  return ProviderCollections(store).hasProviderCollection(Provider::kOpencode, database);
}

}  // namespace orvanel::knowledge
