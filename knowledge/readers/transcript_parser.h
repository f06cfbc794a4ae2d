// TranscriptParser: turns the JSON-lines transcripts of the Codex, Claude, Grok and
// Antigravity agents into canonical sessions. Its layers: the line reader
// (transcript_line_reader.cc) walks a byte range and hands on relevant records; the
// mappers (provider_message_mapping.cc) turn one record into one canonical message; the
// assembler (session_assembly.cc) builds a whole session or its appended tail; the Codex
// metadata rules (codex_session_metadata.cc) name a Codex session. Nothing here writes a
// file; every failure is a KnowledgeError value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "knowledge/model/checkpoint.h"
#include "knowledge/model/codex_session_metadata.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/provider.h"
#include "knowledge/model/source_record_reference.h"
#include "knowledge/model/transcript_message.h"

namespace orvanel::knowledge {

// The limits of one parse: the largest byte range one scan covers, the largest message
// count of a session (stored messages included) and the largest retained-byte estimate.
struct TranscriptParseLimits {
  std::int64_t maximumInputBytes = 0;
  std::int64_t maximumMessages = 0;
  std::int64_t maximumRetainedBytes = 0;
};

namespace TranscriptParser {

inline constexpr std::int64_t kBlockBytes = 1048576;
inline constexpr std::int64_t kRecordLimitBytes = 67108864;
inline constexpr std::int64_t kExternalizationThresholdBytes = 131072;
inline constexpr std::int64_t kPreviewCharacters = 32768;
inline constexpr std::int64_t kSideFileLimitBytes = 1048576;

struct ScanResult {
  std::int64_t skippedRecords = 0;
  std::int64_t consumedOffset = 0;  // just after the newline of the last complete line handled
  // Lines that were records of the provider's form (JSON objects), relevant or not: a file
  // that holds none is no transcript.
  std::int64_t records = 0;
};

// Receives one relevant record and, for a large record with externalization on, the
// reference to its raw bytes.
using RecordHandler =
    std::function<KnowledgeStatus(const Json& record, const std::optional<SourceRecordReference>&)>;

// Scans [startOffset, endOffset) of the file and calls `body` once per relevant record, in
// file order. Lines that are not JSON objects, and Codex records that codexEnvelope cannot
// place (isPlacedCodexRecord), count as skipped; an unterminated tail is
// neither handed on nor counted. Errors: source_open_failed (also for anything but a
// regular file, which is never opened blocking), invalid_source_bounds,
// transcript_input_too_large, source_record_too_large, and the checkpoint's or body's own.
KnowledgeResult<ScanResult> forEachRelevantJSONLine(
    const std::string& file, Provider provider, std::int64_t startOffset, std::int64_t endOffset,
    const TranscriptParseLimits& limits, bool externalizeLargeRecords, const Checkpoint& checkpoint,
    const RecordHandler& body);

// A handler that also learns where its record starts; returning false ends the scan
// before that record (consumedOffset stays at its first byte).
using PositionedRecordHandler = std::function<KnowledgeResult<bool>(
    const Json& record, const std::optional<SourceRecordReference>&, std::int64_t lineOffset)>;

// forEachRelevantJSONLine with a handler that may end the scan early. With
// `takeFinalLine`, bytes after the last newline that reach `endOffset` and decode as a JSON
// object are handled as a last record (consumedOffset then becomes endOffset); callers set
// it only when endOffset is the end of a file that has stopped changing. A Codex file named
// "*.json" is the older single document {"session", "items"}: a range from 0 to the file's
// end hands on its session as a "session_meta" record and then its relevant items (all at
// line offset 0); bytes of any other shape count as one skipped record; any other range
// reads nothing.
KnowledgeResult<ScanResult> scanRelevantRecords(const std::string& file, Provider provider,
                                                std::int64_t startOffset, std::int64_t endOffset,
                                                const TranscriptParseLimits& limits,
                                                bool externalizeLargeRecords,
                                                const Checkpoint& checkpoint,
                                                const PositionedRecordHandler& body,
                                                bool takeFinalLine = false);

// One line's bytes (without its newline) at `offset`: 1 when the line is skipped (not a
// JSON object), else 0 after handing a relevant record to `body`.
KnowledgeResult<int> consumeLine(std::string_view line, const std::string& file,
                                 std::int64_t offset, Provider provider,
                                 bool externalizeLargeRecords, const RecordHandler& body);

// Whether the record matters to the provider's reader (its row's test, below).
bool isRelevant(const Json& record, Provider provider);
// A Codex "session_meta" or "response_item" record, or an event record with a role
// (codexEventRole).
bool codexIsRelevant(const Json& record);
// A Claude "user" or "assistant" record, or a "system" record that carries "orvanel_role".
bool claudeIsRelevant(const Json& record);
// A Grok record whose role (grokRecordRole) is one of the five message roles.
bool grokIsRelevant(const Json& record);
// An Antigravity record whose canonical role, else source role (antigravitySourceRole), is
// one of the five message roles.
bool antigravityIsRelevant(const Json& record);

// --- Mapping (provider_message_mapping.cc) ---

// A "response_item" message, reasoning, tool call or tool output; or the text of an event
// record (codexEventRole), which the session assembler hands on only for the file's event
// roles.
std::optional<TranscriptMessage> codexMessage(const Json& record, std::int64_t ordinal,
                                              const std::string& timestamp);
// A Codex record in the envelope form ({"type", "payload"}) the mappers read. Records of
// older rollouts without the envelope are wrapped: a first line {"id", "timestamp", ...}
// becomes "session_meta"; an item at the top level ("message", "reasoning",
// "function_call", "function_call_output") a "response_item"; a flat {"role", ...} line a
// message item; a flat "tool_call" a "function_call" (its "function" the name) and a flat
// "tool_result" a "function_call_output" (its "result" the output). The text of a flat
// message (with or without "type": "message") is its "content", else its "message", as
// text or a list of parts; its time is its "timestamp", else its "created_at". Records
// already in the envelope form, "record_type" bookkeeping, a flat message without text and
// anything else come back unchanged.
Json codexEnvelope(Json record);
// Whether codexEnvelope placed the record, or it needs no placing: it holds a "payload" or
// is "record_type" bookkeeping. The line reader counts any other Codex record as skipped.
bool isPlacedCodexRecord(const Json& record);
// Whether a Codex record is an item a translation split off the message before it (its
// payload's "orvanel_continues" is true): the session assembler joins its blocks to the
// window's last message instead of making a message of it; at the start of a window it is
// a message of its own.
bool codexContinues(const Json& record);
// An "event_msg" record whose payload is a "user_message" or "agent_message": its role
// ("user" or "assistant"), else "".
std::string codexEventRole(const Json& record);
std::optional<TranscriptMessage> claudeMessage(const Json& record, std::int64_t ordinal,
                                               const std::string& timestamp);
// The role of a Grok record: its canonical role, else its "type", where "tool_result"
// gives "tool" and "reasoning" gives "assistant".
std::string grokRecordRole(const Json& record);
// The role an Antigravity record's "source" gives: "user" for a source beginning with
// "USER"; for "MODEL", "assistant" without a "type" or for "PLANNER_RESPONSE", else "tool"
// (a tool step); "" otherwise ("SYSTEM" steps are bookkeeping).
std::string antigravitySourceRole(const Json& record);
std::optional<TranscriptMessage> grokMessage(const Json& record, std::int64_t ordinal,
                                             const std::string& timestamp);
std::optional<TranscriptMessage> antigravityMessage(const Json& record, std::int64_t ordinal,
                                                    const std::string& timestamp);
// The mapper of the provider (nothing for opencode).
std::optional<TranscriptMessage> message(Provider provider, const Json& record,
                                         std::int64_t ordinal, const std::string& timestamp);

// The time of a record as the provider's row reads it, possibly empty.
std::string recordTimestamp(const Json& record, Provider provider);
// The record's "timestamp" text (Codex, Claude).
std::string recordTime(const Json& record);
// A Grok record's canonical time ("orvanel_ts", else the only "*_ts" key), else its
// "timestamp".
std::string grokRecordTime(const Json& record);
// An Antigravity record's "created_at", else its "timestamp".
std::string antigravityRecordTime(const Json& record);
// The value of `canonical` when the record has it; else the value of the only other key
// ending in `suffix`; else nullptr. The pointer lives as long as the record.
const Json* compatibilityValue(const Json& record, std::string_view canonical,
                               std::string_view suffix);
// The value when it is non-empty text, else the fallback.
std::string string(const Json* value, const std::string& fallback = "");
std::string extractContent(const Json* value);
std::vector<CanonicalBlock> contentBlocks(const Json* value);
std::vector<CanonicalBlock> mirroredBlocks(const Json* value, const Json* fallback);
// Text without leading and trailing Unicode white space.
std::string trimmed(std::string_view text);

// --- Codex metadata (codex_session_metadata.cc) ---

// The metadata of a "session_meta" payload; `fileStem` is the transcript's name without
// its extension.
CodexSessionMetadata codexMetadata(const Json& payload, const std::string& fileStem);
std::string directCodexParent(const Json& payload);
std::string snapshotCodexParent(const Json& payload);
// Integers, numbers cut toward zero, booleans as 1 or 0, and texts of an optional sign and
// decimal digits within the signed 64-bit range; nothing for anything else.
std::optional<std::int64_t> integer(const Json* value);
// The metadata of the file's first line when it is a usable "session_meta" record.
// Errors: source_open_failed, source_record_too_large, read errors, the checkpoint's.
KnowledgeResult<std::optional<CodexSessionMetadata>> authoritativeCodexMetadata(
    const std::string& file, const Checkpoint& checkpoint);

// --- Sessions (session_assembly.cc) ---

// How one parse treats a message that would pass maximumRetainedBytes.
enum class RetainedByteOverflow {
  kFail,       // transcript_memory_limit
  kEndWindow,  // the parse ends before the record, when it already retains a message
};

// The roles of a Codex file whose messages come from its event records ("event_msg" with a
// "user_message" or "agent_message" payload): those of which the file holds no
// "response_item" message at all. Where a file holds both, the events repeat the items.
struct CodexEventRoles {
  bool user = false;
  bool assistant = false;
};

// Where a Codex file first holds a "response_item" message of each role; -1 when it holds
// none before the end that was scanned.
struct CodexMessageOffsets {
  std::int64_t user = -1;
  std::int64_t assistant = -1;
  // The event roles of the file's first `end` bytes.
  CodexEventRoles eventRolesBefore(std::int64_t end) const {
    return {user < 0 || user >= end, assistant < 0 || assistant >= end};
  }
};

// Scans [0, endOffset) of a Codex file, decoding only the lines that may be response items,
// and stops once a message of both roles was found. Errors: source_open_failed,
// source_read_failed, source_record_too_large, the checkpoint's.
KnowledgeResult<CodexMessageOffsets> codexMessageOffsets(const std::string& file,
                                                         std::int64_t endOffset,
                                                         const Checkpoint& checkpoint);

// What a parse or append reads beyond complete lines.
struct ParseOptions {
  // The range ends at the end of a file that has stopped changing: a last line without a
  // newline that is a whole JSON object is a record (see scanRelevantRecords).
  bool takeFinalLine = false;
  // Codex: the event roles of the whole file; when absent they are taken from the
  // file's bytes up to the range's end.
  std::optional<CodexEventRoles> codexEventRoles;
};

struct AppendResult {
  std::vector<TranscriptMessage> messages;
  std::string startedAt;  // the earliest record time; "" when no record had a timestamp
  std::string updatedAt;  // the latest record time; "" when no record had a timestamp
  std::int64_t skippedRecords = 0;
  std::int64_t consumedBytes = 0;
};

// The whole session of bytes [0, endOffset). Errors: the line reader's, the retention
// limits', the checkpoint's.
KnowledgeResult<ParsedSession> parse(const std::string& file, Provider provider,
                                     std::int64_t endOffset, const TranscriptParseLimits& limits,
                                     bool externalizeLargeRecords, const Checkpoint& checkpoint,
                                     RetainedByteOverflow overflow = RetainedByteOverflow::kFail,
                                     const ParseOptions& options = {});

// The messages of bytes [startOffset, endOffset), numbered from startOrdinal.
KnowledgeResult<AppendResult> parseAppend(
    const std::string& file, Provider provider, std::int64_t startOffset, std::int64_t endOffset,
    std::int64_t startOrdinal, const TranscriptParseLimits& limits, bool externalizeLargeRecords,
    const Checkpoint& checkpoint, RetainedByteOverflow overflow = RetainedByteOverflow::kFail,
    const ParseOptions& options = {});

// True when the byte before `offset` is a newline of a regular file, or when it is the "}"
// that ends a final line taken without its newline (see ParseOptions) and the newline now
// follows at `offset`. False for a "*.json" file (a single-document session is read whole).
// Never fails.
bool canAppend(const std::string& file, std::int64_t offset);

// Appends the message (externalized first when a reference is given) within the limits.
// Errors: transcript_message_limit, transcript_memory_limit.
KnowledgeStatus retain(TranscriptMessage message,
                       const std::optional<SourceRecordReference>& sourceReference,
                       std::vector<TranscriptMessage>& messages, std::int64_t& retainedBytes,
                       const TranscriptParseLimits& limits, std::int64_t existingMessages);

std::int64_t estimatedBytes(const TranscriptMessage& message);
bool isInjectedContext(std::string_view text);
std::string boundedTitle(std::string_view text);
// The Antigravity session metadata object of the folder, or nothing.
std::optional<Json> sessionMetadata(const std::string& folder);
// The JSON object of a regular file of at most 1 MiB, opened without following a final
// link or blocking; nothing on any failure.
std::optional<Json> jsonObject(const std::string& file);

}  // namespace TranscriptParser
}  // namespace orvanel::knowledge
