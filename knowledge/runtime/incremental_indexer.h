// IncrementalIndexer: brings the knowledge store up to date with the configured transcript
// sources, and tells how far it is from them. Unchanged files are skipped without being
// opened, grown files continue from their stored size, changed files are replaced,
// vanished files dropped. Works on a runtime's context (configuration, store, clocks),
// which must outlive it; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/provider.h"
#include "knowledge/opencode/opencode_fingerprint.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/ingest_store.h"

namespace orvanel::knowledge {

// What the store now holds of a transcript after windowed indexing.
struct TranscriptWindowResult {
  std::int64_t endOffset = 0;  // end of the last complete record stored: the file's stored size
  std::int64_t skippedRecords = 0;
  // False when nothing was written: the file holds no record yet and may still be being
  // written (empty, or only an unfinished first line, within its quiet period).
  bool stored = true;
};

// The canonical digest of a transcript read in windows.
struct TranscriptSourceDigest {
  std::string sessionID;
  std::int64_t endOffset = 0;
  std::int64_t messageCount = 0;
  std::string digest;
};

// How long a file must stay unmodified before its final line without a newline counts.
inline constexpr double kQuietPeriodSeconds = 2.0;

// The outcome of indexFreshness.
struct IndexFreshness {
  std::int64_t stale = 0;
  std::int64_t removed = 0;
  std::int64_t staleOpenCode = 0;  // of `stale`, the OpenCode databases
  // Each stale file with the index of its source in the configuration; the OpenCode
  // database under its path.
  std::vector<std::pair<std::size_t, std::string>> staleFiles;
  // Files not stale although the store holds less than their size: past their stored size
  // they hold only a last line their writer left cut (onlyACutLastLine), by path.
  std::vector<std::string> cutLastLineFiles;
  // The fingerprint each OpenCode database had when the check took it, by the index of its
  // source; none for a database that could not be fingerprinted.
  std::map<std::size_t, OpenCodeFingerprint> openCodeFingerprints;
};

class SourceWatch;
class TranscriptPrefetch;

class IncrementalIndexer final {
 public:
  explicit IncrementalIndexer(KnowledgeRuntime& runtime)
      : runtime_(runtime), configuration_(runtime.configuration()), database_(runtime.database()) {}

  // --- Windowed transcript reading (transcript_windows.cc) ---
  // Each window of at most transcriptWindowBytes ends at a record boundary and is
  // committed before the next is read; a window also ends early, after its last retained
  // record, when one more message would pass the 128 MiB retained-byte limit. The last
  // window of a settled file (see settled) also takes a final line without a newline when
  // it is a whole JSON object, so the file's stored size reaches its end.

  // Indexes the file anew: the first window replaces what the store held for the path,
  // provided the store still holds `expected` of it, the rest are appended. A file that
  // holds no record of the provider's form (empty, or only lines that are no JSON object) is
  // no transcript: transcript_unrecognized, for every provider alike; while it may still be
  // being written (no complete line, quiet period not over) nothing is written instead.
  // Errors: invalid_source_bounds, transcript_window_no_progress, transcript_unrecognized,
  // index_timeout, and the parser's and store's errors, index_conflict among them (earlier
  // windows stay committed).
  KnowledgeResult<TranscriptWindowResult> replaceTranscriptInWindows(
      const std::string& file, Provider provider, std::int64_t size, double modified,
      const std::optional<StoredExtent>& expected, const KnowledgeIndexDeadline* deadline);
  // Indexes the records between the offsets, numbering new messages from startOrdinal;
  // each window is written only while the store holds startOffset as the file's size and
  // startOrdinal messages (then the window's end and its messages), else index_conflict.
  // A Codex file's event roles are those of its first endOffset bytes unless given.
  KnowledgeResult<TranscriptWindowResult> appendTranscriptWindows(
      const std::string& file, Provider provider, const std::string& sessionKey,
      std::int64_t startOffset, std::int64_t endOffset, std::int64_t startOrdinal, double modified,
      const KnowledgeIndexDeadline* deadline,
      std::optional<TranscriptParser::CodexEventRoles> codexEventRoles = std::nullopt);
  // The canonical digest of the file, read in the same windows; writes nothing.
  KnowledgeResult<TranscriptSourceDigest> digestTranscriptInWindows(const std::string& file,
                                                                    Provider provider,
                                                                    std::int64_t size);

  // --- Indexing (incremental_indexer.cc) ---

  // index(deadline) under the runtime's index deadline.
  KnowledgeResult<Json> index();
  // Brings the store up to date with every configured source and returns the 13-key
  // index result through KnowledgeRuntime::basePayload. The run holds the store's
  // IndexLock throughout; while another run holds it, this one waits within `deadline`
  // (index_busy when it passes). Errors: index_busy, index_lock_failed, index_timeout,
  // store_write_failed (the store cannot be written; it ends the run), discovery errors,
  // the final removal's and count queries' errors; other per-file errors, index_conflict
  // among them, are listed in "failures".
  KnowledgeResult<Json> index(const KnowledgeIndexDeadline& deadline);

  // --- Freshness (index_freshness.cc) ---

  // Stale discovered transcripts and stored files that are gone. Providers whose root is
  // not a directory count nothing. The OpenCode database counts one stale file when its
  // fingerprint differs from the stored one, or when it cannot be fingerprinted while
  // something exists at its path or its sessions are stored.
  KnowledgeResult<IndexFreshness> indexFreshness(const KnowledgeIndexDeadline& deadline);
  // Indexes before a reading command when the store is empty, stale or holds removed
  // files; when only OpenCode databases were stale, only they are indexed.
  // index_refresh_failed, naming what failed, when a source failed and the store holds no
  // session, or when an OpenCode database could not be read (anything but a writer moving
  // its files under the read or malformed rows), whatever else the store holds: its
  // sessions, stored or not, are never answered as if current.
  KnowledgeStatus ensureIndexed();
  // The same refresh for a process that keeps `watch` over this configuration: only the
  // files the watch names are compared with the store and indexed, and the OpenCode database
  // is checked only when named; a source that needs a full look (or an empty store) gets
  // ensureIndexed() whole. The store ends as ensureIndexed() leaves it and the errors are
  // its errors. What stays stale afterwards (a failed file, a final line still waiting for
  // its quiet period) is handed back to the watch for the next refresh.
  KnowledgeStatus ensureIndexed(SourceWatch& watch);

  // How many worker threads of a whole index run parse the Claude and Codex transcripts the
  // store does not hold yet, a few files ahead of the one thread that writes (0: that thread
  // parses every file itself). The store ends the same either way. `beforeTake`, when set,
  // runs on the writing thread once a worker's parse of a file is done, before it is checked
  // against the file (tests change the file there).
  void useParseWorkers(std::size_t workers,
                       std::function<void(const std::string&)> beforeTake = {}) {
    parseWorkers_ = workers;
    beforeTake_ = std::move(beforeTake);
  }

 private:
  // What the failures of a refresh's run leave for the reading command to answer from.
  struct RefreshFailures {
    std::int64_t files = 0;  // failed files, OpenCode databases among them
    // OpenCode databases that could not be read as one (OpenCodeSourceOutcome::unreadable).
    std::int64_t unreadableOpenCode = 0;
    Json listed = Json::array();  // each failure as the index result lists it
  };

  // ensureIndexed() followed by handing back to `watch` whatever is still stale.
  KnowledgeStatus refreshInFull(SourceWatch& watch);
  // An index run over the named transcripts (source index and path) and, with `openCode`,
  // the OpenCode database; like runIndex it holds the store's IndexLock and removes
  // nothing. Answers what failed.
  // `openCodeFingerprint`, when given, is the OpenCode database's fingerprint as this
  // refresh's check took it (indexOpenCodeSource's `captured`).
  KnowledgeResult<RefreshFailures> indexNamed(
      const std::vector<std::pair<std::size_t, std::string>>& files, bool openCode,
      const KnowledgeIndexDeadline& deadline,
      const OpenCodeFingerprint* openCodeFingerprint = nullptr);
  // index(deadline), or with `openCodeOnly` the same run over the OpenCode sources alone
  // (no transcript file is looked at and none is removed). `openCodeFingerprints`, when
  // given, are the fingerprints this refresh's freshness check took, by source index; each
  // stands for its database's first capture (indexOpenCodeSource's `captured`). Without
  // `totals` the result leaves out "sessions" and "messages" (and the store is not asked
  // for them): a refresh reads only what failed, which `failures` receives when given.
  KnowledgeResult<Json> runIndex(
      const KnowledgeIndexDeadline& deadline, bool openCodeOnly,
      const std::map<std::size_t, OpenCodeFingerprint>* openCodeFingerprints = nullptr,
      bool totals = true, RefreshFailures* failures = nullptr);
  // One transcript file of an index run (the file steps).
  struct IndexRun;
  // The files of a transcript source the workers parse ahead: the Claude and Codex
  // transcripts the store held no state of when the run came to the source, in the order
  // given; none without workers.
  std::vector<std::string> filesToPrefetch(Provider provider, const std::vector<std::string>& files,
                                           const IndexRun& run) const;
  KnowledgeStatus indexFile(IndexRun& run, Provider provider, const std::string& file,
                            const KnowledgeIndexDeadline& deadline);
  // The key of a stored Codex file after moving its session to the key the transcript's
  // metadata declares; the stored key when the transcript declares none.
  KnowledgeResult<std::string> rekeyCodexSession(const std::string& file,
                                                 const std::string& storedKey,
                                                 const KnowledgeIndexDeadline& deadline);
  // The answer of a refresh run that completed with `failures`: fine when nothing failed,
  // or when only transcripts or OpenCode rows failed (passed over) and the store still
  // holds sessions to answer from; else index_refresh_failed naming what failed, an
  // OpenCode database that could not be read first.
  KnowledgeStatus answerAfterRefresh(const RefreshFailures& failures);
  TranscriptParseLimits windowLimits() const;
  // Whether the bytes of `file` (of `size`, last modified at `modified`) beyond its stored
  // size are only a last line its writer left cut: the file has settled, they hold no
  // newline and are no JSON object, so no run will index anything more of it until the
  // file changes. False for anything else, and when the file cannot be read.
  bool onlyACutLastLine(const std::string& file, std::int64_t storedSize, std::int64_t size,
                        double modified) const;
  // Whether a file last modified at `modified` (seconds since 1970) has stopped changing:
  // the quiet period has passed on the store's clock. Only then is a last line without a
  // newline taken as a record.
  bool settled(double modified) const;

  KnowledgeRuntime& runtime_;
  const KnowledgeConfiguration& configuration_;
  SQLiteDatabase& database_;
  std::size_t parseWorkers_ = 2;
  std::function<void(const std::string&)> beforeTake_;
  // The parses made ahead for the source a whole run is indexing; null otherwise.
  TranscriptPrefetch* prefetch_ = nullptr;
};

}  // namespace orvanel::knowledge
