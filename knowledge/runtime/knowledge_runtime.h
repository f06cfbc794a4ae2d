// KnowledgeRuntime: the context of one knowledge run. Creating it brings the knowledge
// store into a usable, owner-only state (home folder, database, schema, interrupted sync
// imports, file modes); the command handlers (knowledge/commands/) run on it. It keeps
// the configuration, the clocks, the open store and the memory log, and the indexing
// that several commands share.
#pragma once

#include <memory>

#include "base/json.h"
#include "base/unique_fd.h"
#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/opencode/opencode_source.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/runtime/knowledge_configuration.h"
#include "knowledge/runtime/option_parsers.h"
#include "knowledge/store/ingest_store.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// What the store now holds of a transcript after windowed indexing.
struct TranscriptWindowResult {
  std::int64_t endOffset = 0;  // end of the last complete record stored: the file's stored size
  std::int64_t skippedRecords = 0;
};

// The canonical digest of a transcript read in windows.
struct TranscriptSourceDigest {
  std::string sessionID;
  std::int64_t endOffset = 0;
  std::int64_t messageCount = 0;
  std::string digest;
};

// The outcome of indexFreshness.
struct IndexFreshness {
  std::int64_t stale = 0;
  std::int64_t removed = 0;
};

class KnowledgeRuntime final {
 public:
  // In order: prepares the knowledge home (owner-only 0700), checks that any existing
  // "-wal" and "-shm" file is a private regular file before SQLite can use it, opens and
  // migrates the database, recovers an interrupted sync import, and secures the three
  // store files. Fails with the first step's error; "store_file_unsafe" "Could not secure
  // the knowledge database files" when a store file is a link, not a regular file or
  // another user's. Steps already done stay done.
  static KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> create(
      KnowledgeConfiguration configuration, KnowledgeClock clock = systemKnowledgeClock());

  // True when every existing store file (database, "-wal", "-shm") is a regular file of
  // the effective user, now with mode 0600. Works on names relative to the store folder
  // and never opens the files: closing a descriptor of a file SQLite has open would drop
  // the locks SQLite holds on it.
  bool secureStoreFiles();

  // The result with "ok" = true, "protocol", "source_owned" = true, "local_only" = true
  // and "remote" = false set over any value of the same name.
  static Json basePayload(Json result);

  const KnowledgeConfiguration& configuration() const { return configuration_; }
  SQLiteDatabase& database() { return database_; }
  LocalMemoryStore& localMemory() { return localMemory_; }

  // A deadline of the configured index milliseconds from now on the monotonic clock.
  KnowledgeIndexDeadline indexDeadline() const;

  // The monotonic clock that indexing deadlines read; tests inject a simulated one.
  void useMonotonicClock(MonotonicClock clock) { monotonicClock_ = std::move(clock); }
  // Called right before each read of the OpenCode database; tests write to it here.
  void useOpenCodeReadHook(OpenCodeReadHook hook) { openCodeReadHook_ = std::move(hook); }

  // --- Windowed transcript reading (transcript_windows.cc) ---
  // Each window of at most transcriptWindowBytes ends at a record boundary and is
  // committed before the next is read; a window also ends early, after its last retained
  // record, when one more message would pass the 128 MiB retained-byte limit.

  // Indexes the file anew: the first window replaces what the store held for the path,
  // the rest are appended. Errors: invalid_source_bounds, transcript_window_no_progress,
  // index_timeout, and the parser's and store's errors (earlier windows stay committed).
  KnowledgeResult<TranscriptWindowResult> replaceTranscriptInWindows(
      const std::string& file, Provider provider, std::int64_t size, double modified,
      const KnowledgeIndexDeadline* deadline);
  // Indexes the records between the offsets, numbering new messages from startOrdinal.
  KnowledgeResult<TranscriptWindowResult> appendTranscriptWindows(
      const std::string& file, Provider provider, const std::string& sessionKey,
      std::int64_t startOffset, std::int64_t endOffset, std::int64_t startOrdinal, double modified,
      const KnowledgeIndexDeadline* deadline);
  // The canonical digest of the file, read in the same windows; writes nothing.
  KnowledgeResult<TranscriptSourceDigest> digestTranscriptInWindows(const std::string& file,
                                                                    Provider provider,
                                                                    std::int64_t size);

  // --- Indexing (incremental_indexer.cc) ---

  // index(deadline) under a deadline of the configured milliseconds.
  KnowledgeResult<Json> index();
  // Brings the store up to date with every configured source and returns the 13-key
  // index result through basePayload. Errors: index_timeout, discovery errors, the final
  // removal's and count queries' errors; other per-file errors are listed in "failures".
  KnowledgeResult<Json> index(const KnowledgeIndexDeadline& deadline);

  // --- Freshness (index_freshness.cc) ---

  // Stale discovered transcripts and stored files that are gone. Providers whose root is
  // not a directory count nothing. The OpenCode database counts one stale file when its
  // fingerprint differs from the stored one, or when it cannot be fingerprinted while its
  // sessions are stored.
  KnowledgeResult<IndexFreshness> indexFreshness(const KnowledgeIndexDeadline& deadline);
  // Indexes before a reading command when the store is empty, stale or holds removed
  // files. index_refresh_failed only when a source failed and the store holds no session.
  KnowledgeStatus ensureIndexed();

  // Only create() can make the key, so only create() constructs a runtime.
  class ConstructionKey {
    friend class KnowledgeRuntime;
    ConstructionKey() = default;
  };
  KnowledgeRuntime(ConstructionKey, KnowledgeConfiguration configuration, SQLiteDatabase database,
                   LocalMemoryStore localMemory, UniqueFd storeFolder);

 private:
  // One transcript file of an index run (the file steps).
  struct IndexRun;
  KnowledgeStatus indexFile(IndexRun& run, Provider provider, const std::string& file,
                            const KnowledgeIndexDeadline& deadline);
  // The key of a stored Codex file after moving its session to the key the transcript's
  // metadata declares; the stored key when the transcript declares none.
  KnowledgeResult<std::string> rekeyCodexSession(const std::string& file,
                                                 const std::string& storedKey,
                                                 const KnowledgeIndexDeadline& deadline);
  TranscriptParseLimits windowLimits() const;

  KnowledgeConfiguration configuration_;
  MonotonicClock monotonicClock_ = systemMonotonicClock();
  OpenCodeReadHook openCodeReadHook_;
  SQLiteDatabase database_;
  LocalMemoryStore localMemory_;
  UniqueFd storeFolder_;
};

}  // namespace orvanel::knowledge
