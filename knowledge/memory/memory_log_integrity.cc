// Measuring memory log files: bounded, streamed, and only for the user's private regular
// files.
#include "knowledge/memory/memory_log_integrity.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/sha256.h"
#include "base/unique_fd.h"
#include "knowledge/model/shared_errors.h"

namespace orvanel::knowledge {
namespace {

// A buffer small enough to come from the heap's pools rather than a mapping of its own.
constexpr std::int64_t kDigestChunkBytes = 65536;

// Lets the unique_ptr in digest free the context on every return path, the error returns included.
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

KnowledgeError syncMemoryError(const char* message) {
  return {codes::kSyncRecoveryFailed, message};
}

// Writes the high half of each byte first, so 0x0a becomes "0a". The letters must stay lower-case,
// because integrity values are compared as plain strings.
std::string hexadecimal(const unsigned char* bytes, unsigned int count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (unsigned int i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace

KnowledgeResult<MemoryLogIntegrity> MemoryLogIntegrity::digest(int descriptor,
                                                               std::int64_t maximumBytes) {
  struct stat info {};
  // Checking the open descriptor rather than a path ties the answer to the very file read below.
  // With the 077 mask, mode 0600 passes and 0640 fails; a size equal to the limit passes.
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0 || info.st_size < 0 || info.st_size > maximumBytes) {
    return syncMemoryError("Sync memory state is unsafe");
  }
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return syncMemoryError("Could not read sync memory state");
  }
  std::vector<char> buffer(static_cast<std::size_t>(kDigestChunkBytes));
  std::int64_t total = 0;
  while (total <= maximumBytes) {
    // Asks for up to one byte past the limit, so that growth after the size check shows. With a
    // limit of 100, a file now holding 150 bytes yields 101 and fails after the loop, while one of
    // exactly 100 gets a last one-byte request that returns 0.
    const std::int64_t wanted = std::min(maximumBytes + 1 - total, kDigestChunkBytes);
    const ssize_t got = ::read(descriptor, buffer.data(), static_cast<std::size_t>(wanted));
    if (got < 0) {
      if (errno == EINTR) continue;
      return syncMemoryError("Could not read sync memory state");
    }
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
      return syncMemoryError("Could not read sync memory state");
    }
    total += got;
  }
  if (total > maximumBytes) return syncMemoryError("Sync memory state exceeds its byte limit");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) {
    return syncMemoryError("Could not read sync memory state");
  }
  // The length is the count of bytes hashed, not the size from fstat, so both values describe the
  // same bytes.
  return MemoryLogIntegrity{total, hexadecimal(digest, digestLength)};
}

KnowledgeResult<std::optional<MemoryLogIntegrity>> MemoryLogIntegrity::digest(
    const std::string& name, int directory, std::int64_t maximumBytes) {
  // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the regular-file
  // check in digest then rejects it.
  UniqueFd file(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    // Only ENOENT means absent. An existing empty file gives a value with length 0 instead.
    if (errno == ENOENT) return std::optional<MemoryLogIntegrity>();
    return syncMemoryError("Could not open sync memory state");
  }
  KnowledgeResult<MemoryLogIntegrity> measured = digest(file.get(), maximumBytes);
  if (!measured) return measured.error();
  return std::optional<MemoryLogIntegrity>(std::move(measured).value());
}

KnowledgeResult<std::optional<MemoryLogIntegrity>> MemoryLogIntegrity::digestIfPresent(
    const std::string& path, std::int64_t maximumBytes) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    if (errno == ENOENT) return std::optional<MemoryLogIntegrity>();
    return memoryLogUnopened();
  }
  // Failures past the open keep the sync error code of digest, unlike a failed open here.
  KnowledgeResult<MemoryLogIntegrity> measured = digest(file.get(), maximumBytes);
  if (!measured) return measured.error();
  return std::optional<MemoryLogIntegrity>(std::move(measured).value());
}

// stageLog records this value for the content it wrote, so it must equal what the descriptor form
// gives for a file of the same bytes.
MemoryLogIntegrity MemoryLogIntegrity::digest(std::string_view bytes) {
  return MemoryLogIntegrity{static_cast<std::int64_t>(bytes.size()), orvanel::sha256(bytes)};
}

}  // namespace orvanel::knowledge
