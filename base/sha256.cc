// SHA-256 through OpenSSL's EVP interface.
#include "base/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace orvanel {

namespace {

// Two characters per byte, high four bits first, so the byte 0xAF becomes "af" and a 32-byte
// digest fills the 64 reserved characters.
std::string hexOfDigest(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace

// Defined here because the header only declares it, which keeps OpenSSL's types out of every file
// that includes the header.
struct Sha256Stream::State {
  EVP_MD_CTX* context = nullptr;
};

// OpenSSL fails these calls only when it cannot allocate; no digest is worth returning then.
Sha256Stream::Sha256Stream() : state_(new State) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr ||
      EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
}

Sha256Stream::~Sha256Stream() {
  EVP_MD_CTX_free(state_->context);
  delete state_;
}

// The copy gets a context of its own holding the same running state, so the two streams can then
// be fed different bytes. With no move constructor declared, moving a stream copies it as well.
Sha256Stream::Sha256Stream(const Sha256Stream& other) : state_(new State) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr || EVP_MD_CTX_copy_ex(state_->context, other.state_->context) != 1) {
    std::abort();
  }
}

// The existing context is overwritten in place, so each stream keeps the State it was built with
// and frees it once.
Sha256Stream& Sha256Stream::operator=(const Sha256Stream& other) {
  if (this != &other && EVP_MD_CTX_copy_ex(state_->context, other.state_->context) != 1) {
    std::abort();
  }
  return *this;
}

// An empty piece leaves the digest unchanged and may carry a null data pointer, so it never
// reaches OpenSSL.
void Sha256Stream::update(std::string_view bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) {
    std::abort();
  }
}

// Finalizing ends a context, so it is done on a copy: after "ab", a call here and then "c", the
// next digest is that of "abc".
std::string Sha256Stream::hexDigest() const {
  Sha256Stream copy(*this);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(copy.state_->context, digest, &length) != 1 || length != 32) {
    std::abort();
  }
  return hexOfDigest(digest, length);
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest fails only when OpenSSL cannot allocate or lacks SHA-256 altogether;
  // neither leaves a digest worth returning.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    std::abort();
  }
  return hexOfDigest(digest, length);
}

}  // namespace orvanel
