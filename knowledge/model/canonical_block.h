// CanonicalBlock: one provider-neutral part of a message (text, thinking, a tool call or
// result, an image, ...), with its JSON form and the text it contributes to search.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "knowledge/model/source_record_reference.h"

namespace orvanel::knowledge {

struct CanonicalBlock {
  std::int64_t ordinal = 0;  // position within the message
  std::string kind;          // "text", "thinking", "tool_call", "tool_result", "image", ...
  std::string text;          // human-readable text, "" when none
  std::string name;          // tool or function name of tool blocks, else ""
  std::string callID;        // links a tool call and its result, else ""
  std::string payloadJSON;   // structured payload as canonical JSON text, or ""

  // {"ordinal", "kind"} plus "text", "name" and "call_id" when not empty, plus "payload"
  // (the parsed value) when payloadJSON parses as a JSON object or array; any other
  // payload text is left out.
  Json json() const;

  // The non-empty ones of kind, name, callID and text, joined with "\n".
  std::string searchableText() const;

  // A copy whose text is cut to its first `previewCharacters` grapheme clusters and whose
  // payload is the reference payload {"storage": "source_record_v1", "source",
  // "block_ordinal", "original_text_utf8_bytes", "text_truncated"}.
  CanonicalBlock externalized(const SourceRecordReference& reference,
                              std::int64_t previewCharacters) const;
};

}  // namespace orvanel::knowledge
