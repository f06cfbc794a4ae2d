// CanonicalRoundTrip: the one definition of "the same conversation" by digest. A message's
// canonical object, and the SHA-256 of "[" + canonical objects joined by "," + "]", taken
// whole or streamed through a DigestAccumulator; both give the same text for the same
// messages.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/transcript_message.h"

namespace orvanel::knowledge::CanonicalRoundTrip {

// {"id", "ordinal", "timestamp", "role", "text", "blocks"} plus "parent_id" and "model"
// when not empty: the shape of the store's canonical message page.
Json message(const TranscriptMessage& message);
std::vector<Json> messages(const std::vector<TranscriptMessage>& messages);

// The digest text of the canonical text of the array; canonical_digest_failed "Canonical
// messages are not valid JSON" when it has none.
KnowledgeResult<std::string> digest(const Json& messages);

// The digest text of {"value": value} (null for nullptr): one field of a message, compared
// alone. canonical_digest_failed when the value has no canonical text.
KnowledgeResult<std::string> digestValue(const Json* value);

// The streaming digest. A copyable value: copies continue independently.
class DigestAccumulator {
 public:
  // A fresh state that has absorbed "[", count 0.
  DigestAccumulator();
  DigestAccumulator(const DigestAccumulator& other);
  DigestAccumulator& operator=(const DigestAccumulator& other);
  DigestAccumulator(DigestAccumulator&&) noexcept = default;
  DigestAccumulator& operator=(DigestAccumulator&&) noexcept = default;
  ~DigestAccumulator() = default;

  // Absorbs "," (after the first) and the message's canonical text. canonical_digest_failed
  // "A canonical message is not valid JSON" (nothing absorbed) when it has none.
  KnowledgeStatus append(const Json& message);

  // The digest text of everything so far followed by "]"; the accumulator is unchanged.
  std::string finalized() const;

  std::int64_t count() const { return count_; }

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> hasher_;
  std::int64_t count_ = 0;
};

}  // namespace orvanel::knowledge::CanonicalRoundTrip
