// Row, part-sum and session digests of OpenCode reads.
#include "knowledge/opencode/opencode_row_digests.h"

#include <charconv>
#include <cstdlib>

namespace orvanel::knowledge {
namespace {

// Each text with its length in front, so that no two row lists digest alike.
void feedField(Sha256Stream& stream, std::string_view text) {
  // Fields "ab","c" feed "2:ab1:c" while "a","bc" feed "1:a2:bc", so moving a boundary changes the
  // digest.
  stream.update(std::to_string(text.size()));
  stream.update(":");
  stream.update(text);
}

}  // namespace

OpenCodeRowHasher::OpenCodeRowHasher()
    : context_(EVP_MD_CTX_new()), method_(EVP_MD_fetch(nullptr, "SHA256", nullptr)) {}

OpenCodeRowHasher::~OpenCodeRowHasher() {
  EVP_MD_CTX_free(context_);
  EVP_MD_free(method_);
}

OpenCodeRowHasher::Digest OpenCodeRowHasher::hash(std::initializer_list<std::string_view> fields) {
  Digest digest{};
  unsigned int length = 0;
  // Initialising again discards the previous row's state, which is what lets one context serve
  // every row; a null from the constructor is caught here.
  bool done = context_ != nullptr && method_ != nullptr &&
              EVP_DigestInit_ex(context_, method_, nullptr) == 1;
  // A 64-bit length has at most 20 decimal digits, so the prefix and its colon fit.
  char prefix[24];
  for (std::string_view field : fields) {
    char* end = std::to_chars(prefix, prefix + sizeof prefix - 1, field.size()).ptr;
    *end++ = ':';
    done = done &&
           EVP_DigestUpdate(context_, prefix, static_cast<std::size_t>(end - prefix)) == 1 &&
           EVP_DigestUpdate(context_, field.data(), field.size()) == 1;
  }
  done =
      done && EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 && length == digest.size();
  if (!done) std::abort();
  return digest;
}

void OpenCodePartSum::add(const OpenCodeRowHasher::Digest& digest) {
  for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
    std::uint64_t value = 0;
    // Bytes are taken most significant first, digest bytes 0 to 7 forming lane 0 and 24 to 31 lane
    // 3, whatever the host's byte order.
    for (std::size_t byte = 0; byte < 8; ++byte) value = (value << 8) | digest[lane * 8 + byte];
    // Unsigned addition wraps modulo 2^64 and commutes, so parts may arrive in storage order.
    lanes[lane] += value;
  }
  ++count;
}

OpenCodeSessionDigester::OpenCodeSessionDigester(const std::vector<std::string>& row) {
  stream_.update("session");
  for (const std::string& field : row) feedField(stream_, field);
}

void OpenCodeSessionDigester::message(const OpenCodeRowHasher::Digest& fields,
                                      const OpenCodePartSum& parts) {
  stream_.update("message");
  // The row digest is always 32 bytes, so it needs no length in front.
  stream_.update(std::string_view(reinterpret_cast<const char*>(fields.data()), fields.size()));
  feedField(stream_, std::to_string(parts.count));
  for (std::uint64_t lane : parts.lanes) feedField(stream_, std::to_string(lane));
}

}  // namespace orvanel::knowledge
