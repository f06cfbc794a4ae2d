// Digest text: the one form in which the system prints, stores and compares SHA-256 digests.
#pragma once

#include <string>
#include <string_view>

namespace orvanel {

// The SHA-256 (FIPS 180-4) of the bytes as 64 lower-case hexadecimal characters.
std::string sha256(std::string_view bytes);

// SHA-256 fed piece by piece. A copy carries the state so far, so the digest of a prefix
// can be taken and the feeding go on.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream& other);
  Sha256Stream& operator=(const Sha256Stream& other);

  void update(std::string_view bytes);
  // The digest of every byte fed so far, as 64 lower-case hexadecimal characters; the
  // stream itself is left as it was.
  std::string hexDigest() const;

 private:
  struct State;
  State* state_;
};

}  // namespace orvanel
