// The canonical message object and the digest over canonical message arrays.
#include "knowledge/model/canonical_round_trip.h"

#include <cstdio>

#include "base/sha256.h"
#include "knowledge/model/canonical_json.h"

namespace orvanel::knowledge::CanonicalRoundTrip {
namespace {

// Turns messages into canonical objects and hashes arrays of them, whole or one at a time. Both
// ways leave the closing bracket to hexDigest, which adds it on a copy of the hash state, so an
// accumulator can be read and then extended. With the same separators and CanonicalJSON text on
// both paths, the bytes hashed are the same.
std::string hexDigest(const EVP_MD_CTX* source) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), source) != 1 ||
      EVP_DigestUpdate(copy.get(), "]", 1) != 1 ||
      EVP_DigestFinal_ex(copy.get(), bytes, &length) != 1) {
    return "";
  }
  std::string hex;
  // Two hex digits and the terminating NUL that snprintf writes.
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace

Json message(const TranscriptMessage& message) {
  Json blocks = Json::array();
  for (const CanonicalBlock& block : message.blocks) blocks.push_back(block.json());
  Json object{
      {"id", message.id},     {"ordinal", message.ordinal}, {"timestamp", message.timestamp},
      {"role", message.role}, {"text", message.text()},     {"blocks", std::move(blocks)}};
  if (!message.parentID.empty()) object["parent_id"] = message.parentID;
  if (!message.model.empty()) object["model"] = message.model;
  return object;
}

std::vector<Json> messages(const std::vector<TranscriptMessage>& list) {
  std::vector<Json> objects;
  objects.reserve(list.size());
  for (const TranscriptMessage& item : list) objects.push_back(message(item));
  return objects;
}

// An empty array is valid: its text is "[]", so "[" is hashed here and "]" in hexDigest. An empty
// text therefore means failure.
KnowledgeResult<std::string> digest(const Json& messages) {
  const std::string text = messages.is_array() ? CanonicalJSON::payload(messages) : "";
  if (text.empty()) {
    return KnowledgeError{codes::kCanonicalDigestFailed, "Canonical messages are not valid JSON"};
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The canonical array text already ends with "]"; hash all but it, then let hexDigest
  // add it back.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), text.data(), text.size() - 1) != 1) {
    return KnowledgeError{codes::kCanonicalDigestFailed, "Canonical messages are not valid JSON"};
  }
  return hexDigest(context.get());
}

KnowledgeResult<std::string> digestValue(const Json* value) {
  // CanonicalJSON::payload gives "" for a bare string or number, so the value is wrapped in an
  // object. nullptr and a JSON null share one digest.
  const std::string text =
      CanonicalJSON::payload(Json{{"value", value != nullptr ? *value : Json(nullptr)}});
  if (text.empty()) {
    return KnowledgeError{codes::kCanonicalDigestFailed, "A canonical message is not valid JSON"};
  }
  return sha256(text);
}

DigestAccumulator::DigestAccumulator() : hasher_(EVP_MD_CTX_new()) {
  if (hasher_) {
    EVP_DigestInit_ex(hasher_.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(hasher_.get(), "[", 1);
  }
}

// An OpenSSL context cannot be copied by pointer, so the copy gets its own context and the state
// is duplicated into it.
DigestAccumulator::DigestAccumulator(const DigestAccumulator& other)
    : hasher_(EVP_MD_CTX_new()), count_(other.count_) {
  if (hasher_ && other.hasher_) EVP_MD_CTX_copy_ex(hasher_.get(), other.hasher_.get());
}

DigestAccumulator& DigestAccumulator::operator=(const DigestAccumulator& other) {
  if (this != &other) {
    // The copy is made first, then moved in, which frees the old context through its owner.
    DigestAccumulator copy(other);
    *this = std::move(copy);
  }
  return *this;
}

KnowledgeStatus DigestAccumulator::append(const Json& message) {
  // The text is made before the hash is touched, so a refused message leaves state and count as
  // they were.
  const std::string text = CanonicalJSON::payload(message);
  if (text.empty() || !hasher_) {
    return KnowledgeError{codes::kCanonicalDigestFailed, "A canonical message is not valid JSON"};
  }
  // The comma goes before each message but the first: a and b give "[a,b" here, and finalized
  // closes it.
  if (count_ >= 1) EVP_DigestUpdate(hasher_.get(), ",", 1);
  EVP_DigestUpdate(hasher_.get(), text.data(), text.size());
  ++count_;
  return {};
}

std::string DigestAccumulator::finalized() const {
  if (!hasher_) return "";
  return hexDigest(hasher_.get());
}

}  // namespace orvanel::knowledge::CanonicalRoundTrip
