// Block JSON, searchable text and externalization (previews cut at grapheme clusters).
#include "knowledge/model/canonical_block.h"

#include "base/json_reader.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/model/grapheme_clusters.h"

namespace orvanel::knowledge {

// Builds three views of one block: a JSON object, a text for search and a shortened copy that
// points to its source record. json parses payloadJSON again so the payload nests as a value, not
// as a quoted string. externalized writes that same field through CanonicalJSON, so a copy's json
// shows the reference as its payload.
Json CanonicalBlock::json() const {
  Json object{{"ordinal", ordinal}, {"kind", kind}};
  if (!text.empty()) object["text"] = text;
  if (!name.empty()) object["name"] = name;
  if (!callID.empty()) object["call_id"] = callID;
  if (!payloadJSON.empty()) {
    // Only a JSON object or array is a payload; anything else is left out.
    if (Result<Json> parsed = parseJsonDocument(payloadJSON)) {
      object["payload"] = std::move(parsed).value();
    }
  }
  return object;
}

std::string CanonicalBlock::searchableText() const {
  std::string joined;
  // The order is fixed, and payloadJSON takes no part, so words found only in the payload are not
  // searchable here.
  for (const std::string* part : {&kind, &name, &callID, &text}) {
    if (part->empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += *part;
  }
  return joined;
}

CanonicalBlock CanonicalBlock::externalized(const SourceRecordReference& reference,
                                            std::int64_t previewCharacters) const {
  const std::string preview = leadingGraphemeClusters(text, previewCharacters);
  // Size and truncation describe the original text: "abcdef" cut to 2 gives 6 bytes and
  // text_truncated true.
  const Json referencePayload{{"storage", "source_record_v1"},
                              {"source", reference.json()},
                              {"block_ordinal", ordinal},
                              {"original_text_utf8_bytes", static_cast<std::int64_t>(text.size())},
                              {"text_truncated", preview != text}};
  CanonicalBlock copy = *this;
  copy.text = preview;
  // Replaces the block's own payload, which the copy no longer holds.
  copy.payloadJSON = CanonicalJSON::payload(referencePayload);
  return copy;
}

}  // namespace orvanel::knowledge
