// The digests an OpenCode read compares sessions by: one per row (its texts, each with its
// length in front), the parts of a message summed so that their order does not count, and
// a session's digest from its row and its messages in read order.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"

namespace orvanel::knowledge {

// SHA-256 of one row's texts (each with its length in front), as raw bytes: one context
// reused for every row of a read, so that hashing a row costs no allocation.
class OpenCodeRowHasher {
 public:
  using Digest = std::array<unsigned char, 32>;

  // The digest is fetched once: an implicit fetch on every row would cost more than the row.
  OpenCodeRowHasher();
  ~OpenCodeRowHasher();
  OpenCodeRowHasher(const OpenCodeRowHasher&) = delete;
  OpenCodeRowHasher& operator=(const OpenCodeRowHasher&) = delete;

  // Aborts when OpenSSL fails, which it does only when it cannot allocate.
  Digest hash(std::initializer_list<std::string_view> fields);

 private:
  EVP_MD_CTX* context_;
  EVP_MD* method_;
};

// The part rows of one message, summed so that their order does not count: the digests of
// the rows added as four 64-bit lanes, and their number. Parts are ordered by their own
// ids, which the digests cover, so the same rows always map alike.
struct OpenCodePartSum {
  std::array<std::uint64_t, 4> lanes{};
  std::int64_t count = 0;

  void add(const OpenCodeRowHasher::Digest& digest);
};

// A session's digest from its row, then per message (in read order) the digest of its
// fields and the sum of its parts.
class OpenCodeSessionDigester {
 public:
  explicit OpenCodeSessionDigester(const std::vector<std::string>& row);
  void message(const OpenCodeRowHasher::Digest& fields, const OpenCodePartSum& parts);
  std::string hexDigest() const { return stream_.hexDigest(); }

 private:
  Sha256Stream stream_;
};

}  // namespace orvanel::knowledge
