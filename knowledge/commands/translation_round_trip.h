// The round trip of a translation: parse translated records back with the target format's
// own reader and decide whether every message came back the same, by the one canonical
// digest (knowledge/model/canonical_round_trip.h). Line-based records are written to a
// private fixture file under the user's temporary directory, which is always removed.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "knowledge/model/canonical_round_trip.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/provider.h"
#include "knowledge/model/transcript_message.h"

namespace orvanel::knowledge::CanonicalRoundTrip {

// Parses line records with `provider`'s transcript reader from a fixture file in a new
// directory "orvanel-translation-" + upper-case UUID (mode 0700) inside
// `temporaryDirectory`, removed on every path. Errors: unsupported_format "OpenCode
// translation is not JSONL"; translation_invalid "Translated record is not valid JSON";
// translation_verify_failed "Could not secure translation fixture"; knowledge_failed for a
// fixture that cannot be written; the reader's errors.
KnowledgeResult<ParsedSession> parseJSONL(const Json& records, Provider provider,
                                          const std::string& temporaryDirectory);

// The canonical messages the format's reader recovers from its records; nothing when the
// records do not have the format's shape. Parse failures are errors.
KnowledgeResult<std::optional<Json>> recover(const std::string& format, const Json& records,
                                             const std::string& temporaryDirectory);

// What a program shows of `messages` (canonical message objects), in order: per message,
// {"prompt": text} for what a user said or {"reply": text} for what the assistant said
// (its non-empty text blocks, one per line), then one {"tool_call": {"name", "call_id",
// "input"}} per tool call, then {"tool_output": text} for its tool results (a tool
// message's text included). Reasoning and other roles' text are left out.
Json conversation(const Json& messages);

// The conversation the provider's own reader finds in line records of `format` ("codex",
// "claude", "grok", "antigravity") or in an "opencode" document once every "orvanel_*" key
// is taken out at every depth, as the program itself would see the file (an empty one for
// an OpenCode document its reader refuses); nothing for "canonical" or for records of
// another shape (not an array of objects; for "opencode", not an object).
std::optional<Json> nativeConversation(const std::string& format, const Json& records);
// The same, taking the records over: their orvanel keys are taken out in place, with no copy.
std::optional<Json> nativeConversation(const std::string& format, Json&& records);

// True when the recovered messages are as many as the original ones and digest the same,
// and the records read without their orvanel keys give the same conversation.
KnowledgeResult<bool> verify(const Json& original, const std::string& format, const Json& records,
                             const std::string& temporaryDirectory);

// Why a round trip failed, at the first finding: {"reason": "target_parser_rejected_records"},
// {"reason": "message_count_mismatch", "original_count", "recovered_count"}, {"reason":
// "field_digest_mismatch", "message_index", "field", "original_sha256", "recovered_sha256"}
// (fields id, ordinal, timestamp, role, model, parent_id, text, blocks in that order),
// {"reason": "canonical_digest_mismatch"}, or, when the messages come back whole,
// {"reason": "native_reading_mismatch", "entry_index"}: the first entry of the
// conversation that the records read without their orvanel keys give differently.
KnowledgeResult<Json> diagnostics(const Json& original, const std::string& format,
                                  const Json& records, const std::string& temporaryDirectory);

}  // namespace orvanel::knowledge::CanonicalRoundTrip
