// Opening files that belong to other programs: read-only, close-on-exec and non-blocking,
// so a FIFO or device where a regular file belongs is refused instead of waited on.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace orvanel::knowledge {

struct OpenedRegularFile {
  UniqueFd fd;
  struct stat status {};
};

// Opens the path (with O_NOFOLLOW when `followFinalLink` is false) and returns it only
// when it is a regular file; nothing otherwise, with errno the failed call's, or 0 when the
// entry is not a regular file.
std::optional<OpenedRegularFile> openRegularFile(const std::string& path, bool followFinalLink);

// Reads up to `count` bytes at the current position, retrying interrupted reads; -1 on
// an error, fewer bytes only at the end of the file.
long long readFully(int fd, char* buffer, long long count);

// Reads exactly `size` bytes at `offset` into `buffer`, retrying short reads and EINTR.
// False on a read error or when the file ends first.
bool readExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size);

// The file's name without its last extension ("a.jsonl" gives "a").
std::string fileStem(const std::string& path);
// The last component of a path.
std::string lastComponent(const std::string& path);
// The path without its last component ("/" for a top-level entry).
std::string parentPath(const std::string& path);

}  // namespace orvanel::knowledge
