// Windowed transcript reading: bounded windows that end at record boundaries, each
// committed (or digested) before the next is read.
#include <sys/stat.h>

#include <chrono>

#include "knowledge/model/canonical_round_trip.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/runtime/transcript_prefetch.h"
#include "knowledge/store/ingest_store.h"

namespace orvanel::knowledge {
namespace {

// Reads a transcript as a chain of byte windows, each starting where the one before stopped
// consuming. replaceTranscriptInWindows stores the first window as the session's new content and
// leaves the rest to appendTranscriptWindows, which commits each window and carries the offset and
// message ordinal forward. digestTranscriptInWindows walks the file the same way but feeds the
// messages to a digest and writes nothing. One set of Codex event roles serves all windows of a
// walk, and an unterminated last line is taken only from a settled file, in the window that
// reaches its end.
constexpr std::int64_t kMaximumSessionMessages = 200000;
constexpr std::int64_t kMaximumRetainedBytes = 134217728;

// Returned when a window short of the end consumed nothing: reading on from the same offset would
// give the same window again, without end. The flag changes only the message, not the code.
KnowledgeError noProgress(bool verification) {
  return {codes::kTranscriptWindowNoProgress,
          verification
              ? "Transcript verification could not find a complete record inside its bounded "
                "window"
              : "Transcript indexing could not find a complete record inside its bounded window"};
}

// Compares against the bytes left, so offset + window is computed only when it stays below
// endOffset and cannot overflow. With window 64 and endOffset 100, offset 0 gives 64 and offset 90
// gives 100.
std::int64_t windowEnd(std::int64_t offset, std::int64_t endOffset, std::int64_t window) {
  return window < endOffset - offset ? offset + window : endOffset;
}

// The options every window of a file of `size` bytes shares: a Codex file's event roles
// are decided once for the whole file, so that its windows agree.
KnowledgeResult<TranscriptParser::ParseOptions> wholeFileOptions(const std::string& file,
                                                                 Provider provider,
                                                                 std::int64_t size, bool settled,
                                                                 const Checkpoint& checkpoint) {
  TranscriptParser::ParseOptions options;
  // This is the answer for the file as a whole; callers still have to limit it to the window that
  // reaches the end.
  options.takeFinalLine = settled;
  if (provider == Provider::kCodex) {
    KnowledgeResult<TranscriptParser::CodexMessageOffsets> offsets =
        TranscriptParser::codexMessageOffsets(file, size, checkpoint);
    if (!offsets) return offsets.error();
    options.codexEventRoles = offsets.value().eventRolesBefore(size);
  }
  return options;
}

}  // namespace

bool IncrementalIndexer::settled(double modified) const {
  const double now = std::chrono::duration<double>(
                         database_.currentTime().time_since_epoch())
                         .count();
  // Both times are seconds since the epoch in doubles, which hold them only to about a
  // quarter of a microsecond: a file exactly one quiet period old must not read as younger.
  constexpr double kRounding = 1e-6;
  // An age half a microsecond short of the quiet period still counts as settled.
  return now - modified >= kQuietPeriodSeconds - kRounding;
}

TranscriptParseLimits IncrementalIndexer::windowLimits() const {
  return {configuration_.transcriptWindowBytes, kMaximumSessionMessages, kMaximumRetainedBytes};
}

// The first window goes in by replace and later ones by append, each in its own write. A failure
// further on therefore returns an error while the windows before it stay stored.
KnowledgeResult<TranscriptWindowResult> IncrementalIndexer::replaceTranscriptInWindows(
    const std::string& file, Provider provider, std::int64_t size, double modified,
    const std::optional<StoredExtent>& expected, const KnowledgeIndexDeadline* deadline) {
  if (size < 0) {
    return KnowledgeError{codes::kInvalidSourceBounds, "Transcript size cannot be negative"};
  }
  const std::int64_t window = configuration_.transcriptWindowBytes;
  if (deadline) {
    if (KnowledgeStatus checked = deadline->check(); !checked) return checked.error();
  }
  const bool quiet = settled(modified);
  // A worker of a whole run may have parsed the first window already.
  std::optional<KnowledgeResult<FirstWindow>> first;
  // take() needs a deadline to check while it waits, so a call without one parses the file itself.
  if (prefetch_ != nullptr && deadline != nullptr) {
    first = prefetch_->take(file, size, quiet, *deadline);
  }
  if (!first) {
    first = parseFirstWindow(file, provider, size, window, windowLimits(), quiet,
                             checkpointOf(deadline));
  }
  // Two layers: an empty optional meant no usable prefetch and was filled above, while an error
  // inside it is the file's own and ends the replacement.
  if (!*first) return first->error();
  const ParsedSession& session = first->value().session;
  // Applies only when one window covers the whole file; a larger file without a record so far may
  // have one in a later window. A settled empty file gets the error too.
  if (session.records == 0 && size <= window) {
    // Listed, a file of no record would be a session of no messages that hides that nothing
    // in it could be read. Lines that are no record stay so; an empty file or an unfinished
    // first line may still become one while its writer is at it.
    if (session.skippedRecords > 0 || quiet) {
      return KnowledgeError{codes::kTranscriptUnrecognized,
                            "The transcript holds no JSON object record"};
    }
    // Returns before the replace, so the store is left untouched.
    return TranscriptWindowResult{0, 0, false};
  }
  if (session.consumedBytes <= 0 && window < size) return noProgress(false);
  // The consumed bytes are stored as the extent, not size, so a last line held back now is still
  // ahead of the stored offset for a later run.
  if (KnowledgeStatus written =
          IngestStore(database_).replace(session, session.consumedBytes, modified, expected);
      !written) {
    return written.error();
  }
  // The message count becomes the next ordinal: after 12 messages the append starts at 12. Passing
  // the roles on saves a second scan of a Codex file. If the first window took 90 of 100 bytes and
  // the rest is an unfinished line, the append consumes nothing and the result ends at 90.
  KnowledgeResult<TranscriptWindowResult> rest = appendTranscriptWindows(
      file, provider, session.key, session.consumedBytes, size,
      static_cast<std::int64_t>(session.messages.size()), modified, deadline,
      first->value().options.codexEventRoles);
  if (!rest) return rest.error();
  return TranscriptWindowResult{rest.value().endOffset,
                                session.skippedRecords + rest.value().skippedRecords};
}

KnowledgeResult<TranscriptWindowResult> IncrementalIndexer::appendTranscriptWindows(
    const std::string& file, Provider provider, const std::string& sessionKey,
    std::int64_t startOffset, std::int64_t endOffset, std::int64_t startOrdinal, double modified,
    const KnowledgeIndexDeadline* deadline,
    std::optional<TranscriptParser::CodexEventRoles> codexEventRoles) {
  if (startOffset < 0 || endOffset < startOffset || startOrdinal < 0) {
    return KnowledgeError{codes::kInvalidSourceBounds, "Transcript append bounds are invalid"};
  }
  if (startOffset == endOffset) return TranscriptWindowResult{startOffset, 0};
  TranscriptParser::ParseOptions options;
  options.codexEventRoles = codexEventRoles;
  // Without roles from the caller they are worked out over the file up to endOffset, not just the
  // appended part. Only the roles are used from the result, so the false for settled has no
  // effect.
  if (provider == Provider::kCodex && !options.codexEventRoles) {
    KnowledgeResult<TranscriptParser::ParseOptions> whole =
        wholeFileOptions(file, provider, endOffset, false, checkpointOf(deadline));
    if (!whole) return whole.error();
    options.codexEventRoles = whole.value().codexEventRoles;
  }
  const bool quiet = settled(modified);
  const std::int64_t window = configuration_.transcriptWindowBytes;
  std::int64_t offset = startOffset;
  std::int64_t ordinal = startOrdinal;
  std::int64_t skipped = 0;
  // Offset and ordinal always describe what has been written so far. With window 40 and endOffset
  // 100, a first window from 0 that consumes 30 bytes is followed by one from 30 to 70, which
  // reads the cut record again in full.
  while (offset < endOffset) {
    if (deadline) {
      if (KnowledgeStatus checked = deadline->check(); !checked) return checked.error();
    }
    const std::int64_t stop = windowEnd(offset, endOffset, window);
    options.takeFinalLine = quiet && stop == endOffset;
    KnowledgeResult<TranscriptParser::AppendResult> read = TranscriptParser::parseAppend(
        file, provider, offset, stop, ordinal, windowLimits(), true, checkpointOf(deadline),
        TranscriptParser::RetainedByteOverflow::kEndWindow, options);
    if (!read) return read.error();
    const TranscriptParser::AppendResult& part = read.value();
    if (part.consumedBytes <= offset) {
      if (stop != endOffset) return noProgress(false);
      break;  // an incomplete last record, left for a later run
    }
    KnowledgeStatus written;
    // Bytes can be consumed without yielding a message. The stored size still has to move past
    // them, or the next append would expect an extent the store does not hold.
    if (part.messages.empty()) {
      // Only over the size this window started from; after another writer's the next
      // window's append finds the difference.
      written = database_.execute(
          "UPDATE source_files SET size=?,modified=?,parser_version=? WHERE path=? AND size=?",
          {SQLiteValue::integer(part.consumedBytes), SQLiteValue::real(modified),
           SQLiteValue::integer(kParserVersion), SQLiteValue::text(file),
           SQLiteValue::integer(offset)});
    } else {
      // The last argument is the extent before this window and part.consumedBytes the one after
      // it, so offset and ordinal must not advance until this write is done.
      written = IngestStore(database_).append(
          sessionKey, part.messages, RecordTimes{part.startedAt, part.updatedAt}, file,
          part.consumedBytes, modified, StoredExtent{offset, ordinal});
    }
    if (!written) return written.error();
    ordinal += static_cast<std::int64_t>(part.messages.size());
    skipped += part.skippedRecords;
    offset = part.consumedBytes;
  }
  // The offset may be below endOffset when an unfinished last record was left.
  return TranscriptWindowResult{offset, skipped};
}

KnowledgeResult<TranscriptSourceDigest> IncrementalIndexer::digestTranscriptInWindows(
    const std::string& file, Provider provider, std::int64_t size) {
  if (size < 0) {
    return KnowledgeError{codes::kInvalidSourceBounds, "Transcript size cannot be negative"};
  }
  const std::int64_t window = configuration_.transcriptWindowBytes;
  struct stat info {};
  // A file that cannot be examined counts as unsettled, so its unterminated last line is left out
  // of the digest.
  const bool quiet =
      ::stat(file.c_str(), &info) == 0 &&
      settled(static_cast<double>(info.st_mtim.tv_sec) +
              static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
  KnowledgeResult<TranscriptParser::ParseOptions> options =
      wholeFileOptions(file, provider, size, quiet, nullptr);
  if (!options) return options.error();
  TranscriptParser::ParseOptions windowOptions = options.value();
  // With size 100, a window of 100 may take the last line and a window of 40 may not.
  windowOptions.takeFinalLine = options.value().takeFinalLine && std::min(window, size) == size;
  // The first window uses parse, not parseAppend, because the session id in the result comes from
  // it.
  KnowledgeResult<ParsedSession> parsed =
      TranscriptParser::parse(file, provider, std::min(window, size), windowLimits(), true, nullptr,
                              TranscriptParser::RetainedByteOverflow::kEndWindow, windowOptions);
  if (!parsed) return parsed.error();
  if (parsed.value().consumedBytes <= 0 && window < size) return noProgress(true);
  CanonicalRoundTrip::DigestAccumulator accumulator;
  // Messages are added one at a time in file order, across windows, into a single accumulator.
  for (const TranscriptMessage& message : parsed.value().messages) {
    if (KnowledgeStatus added = accumulator.append(CanonicalRoundTrip::message(message)); !added) {
      return added.error();
    }
  }
  std::int64_t offset = parsed.value().consumedBytes;
  // Serves as the ordinal of the next window's first message, as in the append.
  std::int64_t count = static_cast<std::int64_t>(parsed.value().messages.size());
  while (offset < size) {
    const std::int64_t stop = windowEnd(offset, size, window);
    windowOptions.takeFinalLine = options.value().takeFinalLine && stop == size;
    KnowledgeResult<TranscriptParser::AppendResult> read = TranscriptParser::parseAppend(
        file, provider, offset, stop, count, windowLimits(), true, nullptr,
        TranscriptParser::RetainedByteOverflow::kEndWindow, windowOptions);
    if (!read) return read.error();
    // At the end of the file this is an unfinished last record, which the digest leaves out; in an
    // earlier window it is an error.
    if (read.value().consumedBytes <= offset) {
      if (stop != size) return noProgress(true);
      break;
    }
    for (const TranscriptMessage& message : read.value().messages) {
      if (KnowledgeStatus added = accumulator.append(CanonicalRoundTrip::message(message));
          !added) {
        return added.error();
      }
    }
    count += static_cast<std::int64_t>(read.value().messages.size());
    offset = read.value().consumedBytes;
  }
  // Reports the offset actually reached, not size, so the digest is tied to the bytes it covers.
  return TranscriptSourceDigest{parsed.value().id, offset, accumulator.count(),
                                accumulator.finalized()};
}

}  // namespace orvanel::knowledge
