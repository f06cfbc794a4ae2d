// PrivateStreamingWriter: one new owner-only file (mode 0600, created exclusively, never
// through a link) that bytes are streamed into while they are hashed, so a large output
// is never held in memory and its SHA-256 and length are known once it is durable. The
// writer never removes its file: a caller that gives up removes it (or its folder).
// Move-only; one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/sha256.h"
#include "base/unique_fd.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

class PrivateStreamingWriter final {
 public:
  // The write(2) the writer calls; tests pass one that is interrupted or writes less.
  using WriteCall = std::function<ssize_t(int fd, const void* bytes, std::size_t count)>;

  // A writer on a new file at `path`. private_write_failed "Could not create a private
  // output file" when it cannot be created (it exists, the name is a link, the folder is
  // missing or not writable).
  static KnowledgeResult<PrivateStreamingWriter> create(const std::string& path,
                                                        WriteCall writeCall = {});
  // The same for `name` (a plain file name) inside the open folder `directory`.
  static KnowledgeResult<PrivateStreamingWriter> createAt(int directory, const std::string& name,
                                                          WriteCall writeCall = {});

  PrivateStreamingWriter(PrivateStreamingWriter&&) noexcept = default;
  PrivateStreamingWriter& operator=(PrivateStreamingWriter&&) noexcept = default;
  PrivateStreamingWriter(const PrivateStreamingWriter&) = delete;
  PrivateStreamingWriter& operator=(const PrivateStreamingWriter&) = delete;
  ~PrivateStreamingWriter() = default;

  // Writes every byte (retrying EINTR, continuing after partial writes), then hashes and
  // counts them. private_write_failed "Could not write a private output file" on another
  // error, a write of 0 bytes, or a closed writer; nothing is counted then (the file may
  // hold part of the bytes). Empty input succeeds and does nothing.
  KnowledgeStatus write(std::string_view bytes);

  // Asks the system to start writing what was written so far to the disk, without waiting
  // for it, so that finish() has less left to wait for while the caller prepares the next
  // bytes. A hint only: it reports nothing, and finish() still syncs and reports.
  void startWriteback();

  // fsync, then close (never retried); fixes finalizedDigest. Does nothing once finished.
  // private_write_failed "Could not persist a private output file" when either fails; the
  // descriptor is closed in every case.
  KnowledgeStatus finish();

  std::int64_t bytesWritten() const { return bytesWritten_; }
  // The SHA-256 of every byte written; set by a successful finish.
  const std::optional<std::string>& finalizedDigest() const { return finalizedDigest_; }

 private:
  PrivateStreamingWriter(UniqueFd descriptor, WriteCall writeCall);

  UniqueFd descriptor_;
  WriteCall writeCall_;
  bool finished_ = false;
  Sha256Stream hasher_;
  std::int64_t bytesWritten_ = 0;
  std::optional<std::string> finalizedDigest_;
};

}  // namespace orvanel::knowledge
