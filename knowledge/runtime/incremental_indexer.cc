// The incremental indexer: unchanged files are skipped without being opened, grown files
// continue from their stored size, changed files are replaced, vanished files dropped.
#include "knowledge/runtime/incremental_indexer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "base/system_error.h"
#include "knowledge/opencode/opencode_source.h"
#include "knowledge/readers/transcript_discovery.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/runtime/index_lock.h"
#include "knowledge/runtime/transcript_prefetch.h"
#include "knowledge/store/ingest_store.h"

namespace orvanel::knowledge {

// What the store holds of one transcript file.
struct StoredFileState {
  std::int64_t size = 0;
  double modified = 0;
  std::int64_t parserVersion = 0;
};

struct IncrementalIndexer::IndexRun {
  std::int64_t changed = 0;
  std::int64_t appended = 0;
  std::int64_t unchanged = 0;
  std::int64_t deferredPartial = 0;
  std::int64_t failed = 0;
  std::int64_t removed = 0;
  std::int64_t skippedRecords = 0;
  std::int64_t unreadableOpenCode = 0;
  Json discovered = Json::object();
  std::set<std::string> seen;
  Json failures = Json::array();
  // What the store held of the current source's files when the run came to it. A file whose
  // size and time still match, stored by the current parser, is unchanged without asking the
  // store again, as long as this connection has written nothing since (a write may move any
  // file's row); otherwise the file's row is read afresh.
  std::map<std::string, StoredFileState> stored;
  std::optional<std::int64_t> changesWhenStored;
};

namespace {

struct FileAttributes {
  std::int64_t size = 0;
  double modified = 0;
};

KnowledgeResult<FileAttributes> attributesOf(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    const int error = errno;
    return KnowledgeError{codes::kSourceAttributesFailed,
                          errnoMessage("Could not read the attributes of " + file, error)};
  }
  return FileAttributes{
      static_cast<std::int64_t>(info.st_size),
      static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9};
}

// The stored state of every file of one provider, by path.
KnowledgeResult<std::map<std::string, StoredFileState>> storedFiles(SQLiteDatabase& database,
                                                                    Provider provider) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      database.query("SELECT path,size,modified,parser_version FROM source_files WHERE provider=?",
                     {SQLiteValue::text(std::string(rawValue(provider)))});
  if (!rows) return rows.error();
  std::map<std::string, StoredFileState> files;
  for (const SQLiteRow& row : rows.value()) {
    files[row.string("path")] = {row.int64("size"), row.doubleValue("modified"),
                                 row.int64("parser_version")};
  }
  return files;
}

bool sameModificationTime(double stored, double current) {
  return std::fabs(stored - current) < 0.000001;
}

}  // namespace

std::vector<std::string> IncrementalIndexer::filesToPrefetch(Provider provider,
                                                             const std::vector<std::string>& files,
                                                             const IndexRun& run) const {
  // Grok and Antigravity sessions also read files beside the transcript, which a check of
  // the transcript alone cannot vouch for; they are parsed by the writer.
  if (parseWorkers_ == 0 || (provider != Provider::kClaude && provider != Provider::kCodex)) {
    return {};
  }
  std::vector<std::string> unstored;
  for (const std::string& file : files) {
    if (!run.stored.contains(file)) unstored.push_back(file);
  }
  return unstored;
}

KnowledgeResult<Json> IncrementalIndexer::index() {
  const KnowledgeIndexDeadline deadline = runtime_.indexDeadline();
  return index(deadline);
}

KnowledgeResult<Json> IncrementalIndexer::index(const KnowledgeIndexDeadline& deadline) {
  return runIndex(deadline, false);
}

KnowledgeResult<Json> IncrementalIndexer::runIndex(
    const KnowledgeIndexDeadline& deadline, bool openCodeOnly,
    const std::map<std::size_t, OpenCodeFingerprint>* openCodeFingerprints, bool totals,
    RefreshFailures* failures) {
  if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  // Held until the run returns: another run waits for it within its own deadline.
  KnowledgeResult<IndexLock> lock = IndexLock::acquire(runtime_.storeFolder(), deadline);
  if (!lock) return lock.error();
  IndexRun run;
  for (const ProviderSource& source : configuration_.sources) {
    if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
    const std::string name(rawValue(source.provider));
    if (source.provider == Provider::kOpencode) {
      const OpenCodeFingerprint* captured = nullptr;
      if (openCodeFingerprints != nullptr) {
        const auto found = openCodeFingerprints->find(
            static_cast<std::size_t>(&source - configuration_.sources.data()));
        if (found != openCodeFingerprints->end()) captured = &found->second;
      }
      KnowledgeResult<OpenCodeSourceOutcome> outcome =
          indexOpenCodeSource(database_, source.root, deadline, runtime_.openCodeReadHook(),
                              runtime_.openCodeLeafMemory(), captured);
      if (!outcome) return outcome.error();
      run.discovered[name] = outcome.value().discovered;
      run.changed += outcome.value().changed;
      run.unchanged += outcome.value().unchanged;
      run.failed += outcome.value().failed;
      run.removed += outcome.value().removed;
      run.skippedRecords += outcome.value().skippedRecords;
      if (outcome.value().unreadable) ++run.unreadableOpenCode;
      for (const Json& failure : outcome.value().failures) run.failures.push_back(failure);
      continue;
    }
    if (openCodeOnly) continue;
    if (!TranscriptDiscovery::rootIsDirectory(source.root)) {
      // A missing or unreadable root (an unmounted disk, a renamed folder) removes
      // nothing: its stored files count as seen.
      KnowledgeResult<std::map<std::string, StoredFileState>> kept =
          storedFiles(database_, source.provider);
      if (!kept) return kept.error();
      for (const auto& entry : kept.value()) run.seen.insert(entry.first);
      run.discovered[name] = 0;
      continue;
    }
    KnowledgeResult<std::vector<std::string>> files = TranscriptDiscovery::files(
        source.provider, source.root, TranscriptDiscovery::kIndexMaximumFiles,
        TranscriptDiscovery::kIndexMaximumEntries, &deadline);
    if (!files) return files.error();
    run.discovered[name] = static_cast<std::int64_t>(files.value().size());
    auto stored = storedFiles(database_, source.provider);
    if (!stored) return stored.error();
    run.stored = std::move(stored).value();
    run.changesWhenStored = database_.totalChanges();
    std::optional<TranscriptPrefetch> prefetch;
    std::vector<std::string> unstored = filesToPrefetch(source.provider, files.value(), run);
    if (unstored.size() > 1) {
      prefetch.emplace(source.provider, std::move(unstored), configuration_.transcriptWindowBytes,
                       windowLimits(), parseWorkers_);
      prefetch->beforeTake(beforeTake_);
    }
    prefetch_ = prefetch ? &*prefetch : nullptr;
    // Cleared before the prefetch stops, on every way out of this source.
    struct Lending {
      TranscriptPrefetch*& lent;
      ~Lending() { lent = nullptr; }
    } lending{prefetch_};
    for (const std::string& file : files.value()) {
      if (KnowledgeStatus done = indexFile(run, source.provider, file, deadline); !done) {
        return done.error();
      }
    }
  }
  if (!openCodeOnly) {
    KnowledgeResult<std::int64_t> removed = IngestStore(database_).removeMissingFiles(run.seen);
    if (!removed) return removed.error();
    run.removed += removed.value();
  }
  if (failures != nullptr) {
    *failures = RefreshFailures{run.failed, run.unreadableOpenCode, run.failures};
  }
  Json result{{"operation", "index"},
              {"changed_files", run.changed},
              {"appended_files", run.appended},
              {"unchanged_files", run.unchanged},
              {"deferred_partial_files", run.deferredPartial},
              {"failed_files", run.failed},
              {"failures", run.failures},
              {"removed_files", run.removed},
              {"skipped_records", run.skippedRecords},
              {"discovered_files", run.discovered},
              {"database", configuration_.databaseURL}};
  if (totals) {
    KnowledgeResult<std::int64_t> sessions =
        database_.integer("SELECT count(*) FROM sessions");
    if (!sessions) return sessions.error();
    KnowledgeResult<std::int64_t> messages =
        database_.integer("SELECT COALESCE(SUM(message_count),0) FROM sessions");
    if (!messages) return messages.error();
    result["sessions"] = sessions.value();
    result["messages"] = messages.value();
  }
  return KnowledgeRuntime::basePayload(std::move(result));
}

KnowledgeResult<IncrementalIndexer::RefreshFailures> IncrementalIndexer::indexNamed(
    const std::vector<std::pair<std::size_t, std::string>>& files, bool openCode,
    const KnowledgeIndexDeadline& deadline, const OpenCodeFingerprint* openCodeFingerprint) {
  if (KnowledgeStatus checked = deadline.check(); !checked) return checked.error();
  // Held until the run returns, as a whole run holds it.
  KnowledgeResult<IndexLock> lock = IndexLock::acquire(runtime_.storeFolder(), deadline);
  if (!lock) return lock.error();
  IndexRun run;
  // In the order of a whole run: source by source, each source's files in path order.
  for (std::size_t index = 0; index < configuration_.sources.size(); ++index) {
    const ProviderSource& source = configuration_.sources[index];
    if (source.provider == Provider::kOpencode) {
      if (!openCode) continue;
      KnowledgeResult<OpenCodeSourceOutcome> outcome =
          indexOpenCodeSource(database_, source.root, deadline, runtime_.openCodeReadHook(),
                              runtime_.openCodeLeafMemory(), openCodeFingerprint);
      if (!outcome) return outcome.error();
      run.failed += outcome.value().failed;
      if (outcome.value().unreadable) ++run.unreadableOpenCode;
      for (const Json& failure : outcome.value().failures) run.failures.push_back(failure);
      continue;
    }
    for (const auto& [fileSource, path] : files) {
      if (fileSource != index) continue;
      if (KnowledgeStatus done = indexFile(run, source.provider, path, deadline); !done) {
        return done.error();
      }
    }
  }
  return RefreshFailures{run.failed, run.unreadableOpenCode, std::move(run.failures)};
}

KnowledgeStatus IncrementalIndexer::indexFile(IndexRun& run, Provider provider,
                                              const std::string& file,
                                              const KnowledgeIndexDeadline& deadline) {
  if (KnowledgeStatus checked = deadline.check(); !checked) return checked;
  run.seen.insert(file);
  auto steps = [&]() -> KnowledgeStatus {
    KnowledgeResult<FileAttributes> attributes = attributesOf(file);
    if (!attributes) return attributes.error();
    const auto [size, modified] = attributes.value();
    if (run.changesWhenStored == database_.totalChanges()) {
      const auto stored = run.stored.find(file);
      if (stored != run.stored.end() && stored->second.size == size &&
          sameModificationTime(stored->second.modified, modified) &&
          stored->second.parserVersion == kParserVersion) {
        ++run.unchanged;
        return {};
      }
    }
    // What the store holds of the file before it is read; a writer that finds otherwise
    // inside its transaction writes nothing.
    KnowledgeResult<std::optional<StoredExtent>> before = IngestStore(database_).storedExtent(file);
    if (!before) return before.error();
    KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
        "SELECT session_key,size,modified,parser_version FROM source_files WHERE path=?",
        {SQLiteValue::text(file)});
    if (!rows) return rows.error();
    bool append = false;
    std::string storedKey;
    std::int64_t storedSize = 0;
    if (!rows.value().empty()) {
      const SQLiteRow& row = rows.value().front();
      storedKey = row.string("session_key");
      storedSize = row.int64("size");
      std::int64_t version = row.int64("parser_version");
      // Files of older parsers: a Codex session first moves to the key its metadata
      // declares; Codex, Grok and Antigravity rows are then current in place; Claude files
      // are indexed again from their start.
      if (version < kParserVersion && provider == Provider::kCodex) {
        KnowledgeResult<std::string> rekeyed = rekeyCodexSession(file, storedKey, deadline);
        if (!rekeyed) return rekeyed.error();
        storedKey = rekeyed.value();
      }
      if (version < kParserVersion && provider != Provider::kClaude) {
        if (KnowledgeStatus bumped =
                database_.execute("UPDATE source_files SET parser_version=? WHERE path=?",
                                  {SQLiteValue::integer(kParserVersion), SQLiteValue::text(file)});
            !bumped) {
          return bumped;
        }
        version = kParserVersion;
      }
      if (storedSize == size && sameModificationTime(row.doubleValue("modified"), modified) &&
          version == kParserVersion) {
        ++run.unchanged;
        return {};
      }
      append = version == kParserVersion && storedSize < size &&
               TranscriptParser::canAppend(file, storedSize);
    }
    std::optional<TranscriptParser::CodexEventRoles> eventRoles;
    if (append && provider == Provider::kCodex) {
      KnowledgeResult<TranscriptParser::CodexMessageOffsets> offsets =
          TranscriptParser::codexMessageOffsets(file, size, deadline.checkpoint());
      if (!offsets) return offsets.error();
      eventRoles = offsets.value().eventRolesBefore(size);
      // The new bytes hold the first response-item message of a role whose stored messages
      // came from events: those repeat the items, so the file is read again from its start.
      const TranscriptParser::CodexEventRoles stored = offsets.value().eventRolesBefore(storedSize);
      append = stored.user == eventRoles->user && stored.assistant == eventRoles->assistant;
    }
    if (append) {
      KnowledgeResult<std::int64_t> startOrdinal = IngestStore(database_).messageCount(storedKey);
      if (!startOrdinal) return startOrdinal.error();
      KnowledgeResult<TranscriptWindowResult> result =
          appendTranscriptWindows(file, provider, storedKey, storedSize, size, startOrdinal.value(),
                                  modified, &deadline, eventRoles);
      if (!result) return result.error();
      if (result.value().endOffset > storedSize) {
        ++run.changed;
        ++run.appended;
        run.skippedRecords += result.value().skippedRecords;
      } else {
        ++run.deferredPartial;
      }
      return {};
    }
    KnowledgeResult<TranscriptWindowResult> result =
        replaceTranscriptInWindows(file, provider, size, modified, before.value(), &deadline);
    if (!result) return result.error();
    if (!result.value().stored) {
      ++run.deferredPartial;
      return {};
    }
    ++run.changed;
    run.skippedRecords += result.value().skippedRecords;
    return {};
  };
  KnowledgeStatus outcome = steps();
  if (outcome) return {};
  if (endsIndexRun(outcome.error())) return outcome;
  ++run.failed;
  run.failures.push_back(Json{{"provider", std::string(rawValue(provider))},
                              {"path", file},
                              {"reason", outcome.error().code + ": " + outcome.error().message}});
  return {};
}

}  // namespace orvanel::knowledge
