// SessionTranslation: renders one indexed session (the store's session dictionary with its
// canonical messages, and its lineage dictionary) as the records of a target format:
// "canonical", or the native transcript shapes of Codex, Claude, Grok, OpenCode and
// Antigravity, which those providers' own readers parse back into the same messages.
// Every translation carries the session header and lineage in a metadata envelope under
// "orvanel_translation_metadata". Values missing or of another type take their defaults
// (empty text, ordinal 0). Pure functions; translating never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge::SessionTranslation {

// The six format names, in their fixed order.
inline constexpr const char* kFormats[] = {"canonical", "codex",    "claude",
                                           "grok",      "opencode", "antigravity"};

Json translateToCanonical(const Json& session, const Json& lineage);
Json translateToCodex(const Json& session, const Json& lineage);
Json translateToClaude(const Json& session, const Json& lineage);
Json translateToGrok(const Json& session, const Json& lineage);
Json translateToOpenCode(const Json& session, const Json& lineage);
Json translateToAntigravity(const Json& session, const Json& lineage);

// {"session": the session without "messages" and "orvanel_translation_metadata",
// "lineage": the lineage without "messages"}.
Json metadataEnvelope(const Json& session, const Json& lineage);
// The envelope where `format`'s records carry it; nothing when they do not.
std::optional<Json> metadataEnvelope(const std::string& format, const Json& records);
// SHA-256 of the envelope's canonical text; translation_invalid "Translation metadata is
// not valid canonical JSON" when it is no object or has no canonical text.
KnowledgeResult<std::string> metadataDigest(const Json& envelope);

// prefix + "_" + the first 24 hexadecimal digits of the SHA-256 of `value`.
std::string stableIdentifier(const std::string& prefix, const std::string& value);
// Milliseconds since 1970 of "YYYY-MM-DDTHH:MM:SS", an optional "." and digits, then "Z"
// or "+HH:MM"/"-HH:MM", rounded half away from zero; 0 for any other text.
std::int64_t epochMilliseconds(const std::string& text);
// The message's blocks as [{"type": kind or "unknown", "value": text, and "name",
// "call_id", "payload" when the block has them}].
Json canonicalMirrorBlocks(const Json& message);

}  // namespace orvanel::knowledge::SessionTranslation
