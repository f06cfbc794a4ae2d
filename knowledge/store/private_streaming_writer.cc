// Streaming owner-only files.
#include "knowledge/store/private_streaming_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvanel::knowledge {
namespace {

// Puts bytes into a brand-new file and hashes them on the way. Both factories open the descriptor
// with these flags and hand it to the private constructor; write() may then run repeatedly, and
// finish() syncs, closes and publishes the digest. Releasing the descriptor there is what makes a
// later non-empty write() fail. O_EXCL turns an existing name into an error instead of reusing
// that file, and O_CLOEXEC keeps the descriptor out of programs started by exec.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

KnowledgeError createFailed() {
  return {codes::kPrivateWriteFailed, "Could not create a private output file"};
}

}  // namespace

PrivateStreamingWriter::PrivateStreamingWriter(UniqueFd descriptor, WriteCall writeCall)
    : descriptor_(std::move(descriptor)), writeCall_(std::move(writeCall)) {
  if (!writeCall_) writeCall_ = [](int fd, const void* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
  };
}

KnowledgeResult<PrivateStreamingWriter> PrivateStreamingWriter::create(const std::string& path,
                                                                       WriteCall writeCall) {
  UniqueFd descriptor(::open(path.c_str(), kCreateFlags, 0600));
  if (!descriptor.valid()) return createFailed();
  return PrivateStreamingWriter(std::move(descriptor), std::move(writeCall));
}

KnowledgeResult<PrivateStreamingWriter> PrivateStreamingWriter::createAt(int directory,
                                                                         const std::string& name,
                                                                         WriteCall writeCall) {
  UniqueFd descriptor(::openat(directory, name.c_str(), kCreateFlags, 0600));
  if (!descriptor.valid()) return createFailed();
  return PrivateStreamingWriter(std::move(descriptor), std::move(writeCall));
}

KnowledgeStatus PrivateStreamingWriter::write(std::string_view bytes) {
  if (bytes.empty()) return {};
  const KnowledgeError failed{codes::kPrivateWriteFailed, "Could not write a private output file"};
  if (!descriptor_.valid()) return failed;
  std::size_t done = 0;
  // A short write only advances the offset: with 10 bytes and a call that takes 4, the next call
  // gets the remaining 6.
  while (done < bytes.size()) {
    const ssize_t written = writeCall_(descriptor_.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    // Zero has to count as failure: the offset would not move and the loop could spin forever.
    if (written <= 0) return failed;
    done += static_cast<std::size_t>(written);
  }
  // Reached only when the whole input was accepted, so digest and count move together.
  hasher_.update(bytes);
  bytesWritten_ += static_cast<std::int64_t>(bytes.size());
  return {};
}

void PrivateStreamingWriter::startWriteback() {
  // Ignoring the result on purpose: the file's durability is decided by finish()'s fsync.
  if (descriptor_.valid()) (void)::sync_file_range(descriptor_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

KnowledgeStatus PrivateStreamingWriter::finish() {
  if (finished_) return {};
  const KnowledgeError failed{codes::kPrivateWriteFailed,
                              "Could not persist a private output file"};
  if (!descriptor_.valid()) return failed;
  // The result is kept rather than returned at once, so the descriptor is closed even after a
  // failed sync; a repeated finish() then finds none and fails again.
  const bool flushed = ::fsync(descriptor_.get()) == 0;
  // On Linux the descriptor is released even when close reports an error: never retried.
  const bool closed = ::close(descriptor_.release()) == 0;
  if (!flushed || !closed) return failed;
  finalizedDigest_ = hasher_.hexDigest();
  finished_ = true;
  return {};
}

}  // namespace orvanel::knowledge
