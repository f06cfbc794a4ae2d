// Reads in chunks of at most 64 KiB, size checked before the first byte and again after
// the last, so that a growing file is cut off one byte past its limit.
#include "engine/local_tools/bounded_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.h"
#include "base/utf8.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kChunkBytes = 65'536;

UniqueFd openWithoutFollowing(const ConfinedRoot& root, const std::string& path) {
  // O_NONBLOCK so that opening a FIFO never waits for a writer; the type check follows.
  return root.openBelow(path, O_RDONLY | O_NONBLOCK);
}

// One read of at most `wanted` (<= kChunkBytes) bytes appended to `buffer`; retries
// EINTR. Returns the count, or -1 on error.
ssize_t readChunk(int fd, std::string& buffer, std::int64_t wanted) {
  char chunk[kChunkBytes];
  ssize_t count;
  do {
    count = ::read(fd, chunk, static_cast<std::size_t>(wanted));
  } while (count < 0 && errno == EINTR);
  if (count > 0) buffer.append(chunk, static_cast<std::size_t>(count));
  return count;
}

}  // namespace

ToolResult<std::optional<std::string>> boundedText(const ConfinedRoot& root,
                                                   const std::string& path,
                                                   SourceScanBudget& budget,
                                                   std::int64_t maximumBytes) {
  if (ToolStatus status = budget.checkDeadline(); !status) return status.error();
  const UniqueFd fd = openWithoutFollowing(root, path);
  if (!fd.valid()) return std::optional<std::string>();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      info.st_size > maximumBytes) {
    return std::optional<std::string>();
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
  while (static_cast<std::int64_t>(bytes.size()) <= maximumBytes) {
    if (ToolStatus status = budget.checkDeadline(); !status) return status.error();
    const std::int64_t wanted =
        std::min(kChunkBytes, maximumBytes + 1 - static_cast<std::int64_t>(bytes.size()));
    const ssize_t count = readChunk(fd.get(), bytes, wanted);
    if (count < 0) return std::optional<std::string>();
    if (count == 0) break;
    if (ToolStatus status = budget.consumeBytes(count); !status) return status.error();
  }
  if (static_cast<std::int64_t>(bytes.size()) > maximumBytes || !isValidUtf8(bytes)) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(bytes));
}

ToolResult<std::string> boundedFileData(const ConfinedRoot& root, const std::string& path,
                                        std::int64_t maximumBytes) {
  const LocalToolError tooLarge{"file_too_large", "file exceeds --max-bytes"};
  const UniqueFd fd = openWithoutFollowing(root, path);
  if (!fd.valid()) {
    return LocalToolError{"file_unavailable", "file could not be opened without following links"};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return LocalToolError{"file_unavailable", "path is not a regular file"};
  }
  if (info.st_size < 0 || info.st_size > maximumBytes) return tooLarge;
  std::string bytes;
  const std::int64_t wanted = std::min(kChunkBytes, maximumBytes + 1);
  while (static_cast<std::int64_t>(bytes.size()) <= maximumBytes) {
    const ssize_t count = readChunk(fd.get(), bytes, wanted);
    if (count < 0) return LocalToolError{"file_read_failed", "file could not be read"};
    if (count == 0) break;
  }
  if (static_cast<std::int64_t>(bytes.size()) > maximumBytes) return tooLarge;
  return bytes;
}

}  // namespace orvanel::engine
