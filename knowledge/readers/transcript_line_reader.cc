// The line reader: bounded block reads of a JSON-lines range, one decoded record at a time.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/json_reader.h"
#include "base/sha256.h"
#include "base/system_error.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/readers/provider_rows.h"
#include "knowledge/readers/regular_file.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge::TranscriptParser {
namespace {

// The match is exact and case-sensitive, and an empty role fails it, so a record whose role could
// not be determined is not relevant.
bool isFiveRoles(const std::string& role) {
  return role == "user" || role == "assistant" || role == "tool" || role == "system" ||
         role == "developer";
}

// Decodes one line; nothing when it is not a JSON object.
std::optional<Json> decodeObject(std::string_view line) {
  Result<Json> parsed = parseJsonDocument(line);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  return std::move(parsed).value();
}

// The outcome of one line: skipped, irrelevant/handled, or stop before it; `record` when it
// was a record of the provider's form.
struct LineOutcome {
  int skipped = 0;
  bool stop = false;
  bool record = false;
};

// Placement runs before the two tests because both read the placed form. A blank line, or any line
// of a provider whose form is not JSON lines, gives the default outcome: neither skipped nor a
// record.
KnowledgeResult<LineOutcome> handleLine(std::string_view line, const std::string& file,
                                        std::int64_t offset, Provider provider,
                                        bool externalizeLargeRecords,
                                        const PositionedRecordHandler& body) {
  const ProviderRow& row = providerRow(provider);
  if (line.empty() || row.form != TranscriptForm::kJsonLines) return LineOutcome{};
  std::optional<Json> record = decodeObject(line);
  if (!record) return LineOutcome{1, false};
  *record = row.placeRecord(std::move(*record));
  if (!row.isPlaced(*record)) return LineOutcome{1, false};
  // An irrelevant record still reports itself as a record, so a transcript holding only such lines
  // is told apart from a file that holds none.
  if (!row.isRelevant(*record)) return LineOutcome{0, false, true};
  std::optional<SourceRecordReference> reference;
  // The comparison is strict: a line of 131072 bytes gets no reference, one of 131073 does. Length
  // and hash cover the raw line without its newline, not the placed record, so they match the
  // bytes in the file at `offset`.
  if (externalizeLargeRecords &&
      static_cast<std::int64_t>(line.size()) > kExternalizationThresholdBytes) {
    reference =
        SourceRecordReference{file, offset, static_cast<std::int64_t>(line.size()), sha256(line)};
  }
  KnowledgeResult<bool> go = body(*record, reference, offset);
  if (!go) return go.error();
  return LineOutcome{0, !go.value(), true};
}

// The read buffer of a scan. Scans of one thread reuse one buffer: a fresh megabyte for
// every file costs page faults and zero-filling that cost more than the reads themselves.
// A nested scan (from a record handler) gets its own buffer; a buffer grown for a very
// long line is given back when the scan ends.
class ScanBuffer {
 public:
  // `shared_` must stay declared before `buffer_`: members are initialized in declaration order,
  // and the choice of buffer reads it. It also has to sample `inUse_` before the body sets the
  // flag.
  ScanBuffer() : shared_(!inUse_), buffer_(shared_ ? reused_ : own_) {
    if (shared_) inUse_ = true;
    // The reused string may still hold the unfinished line of the previous scan, which would
    // otherwise count as pending bytes of this one. Clearing keeps the capacity.
    buffer_.clear();
  }
  ~ScanBuffer() {
    // A nested scan leaves the flag alone, because the outer scan still holds the shared buffer.
    if (!shared_) return;
    // Above 4 * 1048576 = 4194304 bytes the memory is released by swapping with an empty
    // temporary; clear() would keep it allocated.
    if (buffer_.capacity() > 4 * static_cast<std::size_t>(kBlockBytes)) std::string().swap(buffer_);
    inUse_ = false;
  }
  // A copy would carry `shared_` along, and its destructor would free the flag while the original
  // still used the buffer.
  ScanBuffer(const ScanBuffer&) = delete;
  ScanBuffer& operator=(const ScanBuffer&) = delete;

  std::string& get() { return buffer_; }

 private:
  static thread_local std::string reused_;
  static thread_local bool inUse_;
  bool shared_;
  std::string own_;
  std::string& buffer_;
};

thread_local std::string ScanBuffer::reused_;
thread_local bool ScanBuffer::inUse_ = false;

bool isCodexDocument(const std::string& file, Provider provider) {
  // The size test keeps `size() - 5` from wrapping around and asks for at least one character
  // before the extension. A name ending in ".jsonl" does not match, since its last five characters
  // are "jsonl".
  return provider == Provider::kCodex && file.size() > 5 &&
         file.compare(file.size() - 5, 5, ".json") == 0;
}

// The single-document Codex form {"session": {...}, "items": [...]}, read whole from its
// start: its session as a "session_meta" record, then its relevant items in order. Bytes
// that are no such document count as one skipped record; a range that does not start at 0
// has nothing left to read, and one that ends before the file does nothing it can read.
KnowledgeResult<ScanResult> scanCodexDocument(int fd, const std::string& file, std::int64_t fileSize,
                                              std::int64_t startOffset, std::int64_t endOffset,
                                              const PositionedRecordHandler& body) {
  // `consumedOffset` stays at the start of the range, so nothing counts as read: for a file of 900
  // bytes, the range 0 to 800 returns offset 0.
  if (startOffset > 0 || endOffset < fileSize) return ScanResult{0, startOffset};
  if (endOffset > kRecordLimitBytes) return transcriptRecordTooLarge();
  std::string bytes(static_cast<std::size_t>(endOffset), '\0');
  const long long got = readFully(fd, bytes.data(), endOffset);
  if (got < 0) {
    const int error = errno;
    return KnowledgeError{codes::kSourceReadFailed, errnoMessage("Could not read " + file, error)};
  }
  // A file that shrank after it was opened yields fewer bytes than asked for; the zero filler left
  // behind would spoil the JSON.
  bytes.resize(static_cast<std::size_t>(got));
  // A blank file is not a malformed document: nothing is skipped and the offset stays at 0.
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return ScanResult{0, 0};
  const std::optional<Json> document = decodeObject(bytes);
  const Json* session = document ? jsonMember(*document, "session") : nullptr;
  const Json* items = document ? jsonMember(*document, "items") : nullptr;
  if (session == nullptr || !session->is_object() || items == nullptr || !items->is_array()) {
    return ScanResult{1, static_cast<std::int64_t>(bytes.size())};
  }
  // The session gets the envelope that line records have, with its time lifted to the top level,
  // where the record's "timestamp" is read.
  Json meta{{"type", "session_meta"}, {"payload", *session}};
  if (const Json* timestamp = jsonMember(*session, "timestamp")) meta["timestamp"] = *timestamp;
  KnowledgeResult<bool> go = body(meta, std::nullopt, 0);
  if (!go) return go.error();
  // The document is consumed whole or not at all: a stop here or at a later item leaves the offset
  // at 0, even though earlier records were already handed on.
  if (!go.value()) return ScanResult{0, 0, 1};
  std::int64_t skipped = 0;
  for (const Json& item : *items) {
    // An item that is not an object becomes a null value, which the next test counts as skipped.
    const Json record = item.is_object() ? codexEnvelope(item) : Json();
    if (!record.is_object() || !isPlacedCodexRecord(record)) {
      ++skipped;
      continue;
    }
    if (!isRelevant(record, Provider::kCodex)) continue;
    go = body(record, std::nullopt, 0);
    if (!go) return go.error();
    if (!go.value()) return ScanResult{skipped, 0, 1};
  }
  // The document counts as one record, however many items it held.
  return ScanResult{skipped, static_cast<std::int64_t>(bytes.size()), 1};
}

}  // namespace

bool codexIsRelevant(const Json& record) {
  const std::string type = string(jsonMember(record, "type"));
  return type == "session_meta" || type == "response_item" || !codexEventRole(record).empty();
}

bool claudeIsRelevant(const Json& record) {
  const std::string type = string(jsonMember(record, "type"));
  return type == "user" || type == "assistant" ||
         (type == "system" && jsonMember(record, "orvanel_role") != nullptr);
}

bool grokIsRelevant(const Json& record) { return isFiveRoles(grokRecordRole(record)); }

// A canonical role that is missing, empty or not text falls back to the source role: an empty
// "orvanel_role" with the source "USER" gives "user".
bool antigravityIsRelevant(const Json& record) {
  return isFiveRoles(
      string(compatibilityValue(record, "orvanel_role", "_role"), antigravitySourceRole(record)));
}

bool isRelevant(const Json& record, Provider provider) {
  return providerRow(provider).isRelevant(record);
}

KnowledgeResult<int> consumeLine(std::string_view line, const std::string& file,
                                 std::int64_t offset, Provider provider,
                                 bool externalizeLargeRecords, const RecordHandler& body) {
  // The adapter answers true whenever the body succeeds, so the outcome never asks to stop and
  // only its skipped count matters. Blank and irrelevant lines return 0 as well.
  KnowledgeResult<LineOutcome> outcome =
      handleLine(line, file, offset, provider, externalizeLargeRecords,
                 [&](const Json& record, const std::optional<SourceRecordReference>& reference,
                     std::int64_t) -> KnowledgeResult<bool> {
                   if (KnowledgeStatus handled = body(record, reference); !handled)
                     return handled.error();
                   return true;
                 });
  if (!outcome) return outcome.error();
  return outcome.value().skipped;
}

// Each pass appends one block to the unfinished line in the buffer, handles the complete lines,
// then drops them. An error discards the counts and offset, though `body` may already have
// received earlier records.
KnowledgeResult<ScanResult> scanRelevantRecords(const std::string& file, Provider provider,
                                                std::int64_t startOffset, std::int64_t endOffset,
                                                const TranscriptParseLimits& limits,
                                                bool externalizeLargeRecords,
                                                const Checkpoint& checkpoint,
                                                const PositionedRecordHandler& body,
                                                bool takeFinalLine) {
  std::optional<OpenedRegularFile> opened = openRegularFile(file, true);
  if (!opened) return KnowledgeError{codes::kSourceOpenFailed, "Could not open " + file, errno};
  if (startOffset < 0 || endOffset < startOffset) {
    return KnowledgeError{codes::kInvalidSourceBounds, "Transcript scan bounds are invalid"};
  }
  if (endOffset - startOffset > limits.maximumInputBytes) {
    return KnowledgeError{codes::kTranscriptInputTooLarge,
                          "Transcript scan exceeds the aggregate input byte limit"};
  }
  const int fd = opened->fd.get();
  // Both read paths below read from the descriptor's current position, so the seek has to come
  // first.
  if (::lseek(fd, startOffset, SEEK_SET) < 0) {
    const int error = errno;
    return KnowledgeError{codes::kSourceReadFailed, errnoMessage("Could not read " + file, error)};
  }
  if (checkpoint) {
    if (KnowledgeStatus checked = checkpoint(); !checked) return checked.error();
  }
  if (isCodexDocument(file, provider)) {
    return scanCodexDocument(fd, file, static_cast<std::int64_t>(opened->status.st_size), startOffset,
                             endOffset, body);
  }
  ScanBuffer scanBuffer;
  std::string& buffer = scanBuffer.get();  // the pending tail followed by the block just read
  std::int64_t position = startOffset;
  ScanResult result{0, startOffset};
  while (position < endOffset) {
    if (checkpoint) {
      if (KnowledgeStatus checked = checkpoint(); !checked) return checked.error();
    }
    // Reads never pass `endOffset`: a range of 2500000 bytes is read as 1048576, 1048576 and
    // 402848.
    const std::int64_t want = std::min<std::int64_t>(endOffset - position, kBlockBytes);
    const std::size_t pendingLength = buffer.size();
    buffer.resize(pendingLength + static_cast<std::size_t>(want));
    const long long got = readFully(fd, buffer.data() + pendingLength, want);
    if (got < 0) {
      const int error = errno;
      return KnowledgeError{codes::kSourceReadFailed,
                            errnoMessage("Could not read " + file, error)};
    }
    buffer.resize(pendingLength + static_cast<std::size_t>(got));
    // The file ended before the range did. `position` then stays short of `endOffset`, which also
    // keeps the remaining tail from being taken as a final line.
    if (got == 0) break;
    // This must be computed before `position` advances. With `position` at 1048576 and 100 pending
    // bytes the buffer starts at file offset 1048476, which is where the carried-over line begins.
    const std::int64_t bufferStart = position - static_cast<std::int64_t>(pendingLength);
    position += got;
    std::size_t lineStart = 0;
    for (;;) {
      const void* found = std::memchr(buffer.data() + lineStart, '\n', buffer.size() - lineStart);
      if (found == nullptr) break;
      const std::size_t newline = static_cast<const char*>(found) - buffer.data();
      if (checkpoint) {
        if (KnowledgeStatus checked = checkpoint(); !checked) return checked.error();
      }
      const std::size_t length = newline - lineStart;
      if (static_cast<std::int64_t>(length) > kRecordLimitBytes) return transcriptRecordTooLarge();
      const std::int64_t lineOffset = bufferStart + static_cast<std::int64_t>(lineStart);
      KnowledgeResult<LineOutcome> outcome =
          handleLine(std::string_view(buffer.data() + lineStart, length), file, lineOffset,
                     provider, externalizeLargeRecords, body);
      if (!outcome) return outcome.error();
      // Returning before the updates leaves `consumedOffset` at this line's first byte and the
      // line uncounted, so a later scan can start from it.
      if (outcome.value().stop) return result;
      result.skippedRecords += outcome.value().skipped;
      if (outcome.value().record) ++result.records;
      // The extra one is the newline: a line at 200 with 50 bytes moves the offset to 251. Blank
      // and skipped lines advance it too.
      result.consumedOffset = lineOffset + static_cast<std::int64_t>(length) + 1;
      lineStart = newline + 1;
    }
    // Erasing once per block avoids moving the remaining bytes for each line. What is left starts
    // at `consumedOffset`.
    buffer.erase(0, lineStart);
    // The limit also applies to a line whose newline has not been found; otherwise the buffer
    // could grow to the size of the range.
    if (static_cast<std::int64_t>(buffer.size()) > kRecordLimitBytes) {
      return transcriptRecordTooLarge();
    }
  }
  if (takeFinalLine && position == endOffset && !buffer.empty()) {
    // The writer has settled: a last line that is a whole JSON object is a record. Anything
    // else stays pending, neither handed on nor counted, until a newline completes it.
    const std::int64_t lineOffset = position - static_cast<std::int64_t>(buffer.size());
    // Decoding first keeps a half-written line away from handleLine, which would report it as
    // skipped.
    if (decodeObject(buffer)) {
      KnowledgeResult<LineOutcome> outcome =
          handleLine(buffer, file, lineOffset, provider, externalizeLargeRecords, body);
      if (!outcome) return outcome.error();
      if (!outcome.value().stop) {
        // There is no newline to add here. On a stop the offset stays at the first byte of this
        // line.
        result.consumedOffset = endOffset;
        if (outcome.value().record) ++result.records;
      }
    }
  }
  return result;
}

KnowledgeResult<ScanResult> forEachRelevantJSONLine(
    const std::string& file, Provider provider, std::int64_t startOffset, std::int64_t endOffset,
    const TranscriptParseLimits& limits, bool externalizeLargeRecords, const Checkpoint& checkpoint,
    const RecordHandler& body) {
  // `takeFinalLine` keeps its default of false, and the adapter never ends the scan early, so only
  // an error from the body cuts it short.
  return scanRelevantRecords(
      file, provider, startOffset, endOffset, limits, externalizeLargeRecords, checkpoint,
      [&](const Json& record, const std::optional<SourceRecordReference>& reference,
          std::int64_t) -> KnowledgeResult<bool> {
        if (KnowledgeStatus handled = body(record, reference); !handled) return handled.error();
        return true;
      });
}

}  // namespace orvanel::knowledge::TranscriptParser
