// Non-blocking opens of regular files and the small path helpers of the readers.
#include "knowledge/readers/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvanel::knowledge {

// Opens files and accepts them only if they are regular, reads from descriptors with interrupted
// calls retried, and splits paths as plain text. The type is tested with fstat on the open
// descriptor rather than on the path, so the entry tested is the one that is read.
std::optional<OpenedRegularFile> openRegularFile(const std::string& path, bool followFinalLink) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (!followFinalLink) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  OpenedRegularFile opened{UniqueFd(fd), {}};
  if (::fstat(fd, &opened.status) != 0) return std::nullopt;
  if (!S_ISREG(opened.status.st_mode)) {
    errno = 0;
    return std::nullopt;
  }
  return opened;
}

bool readExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    // Asks for what is still missing and leaves the file position alone: with size 10, after a
    // read of 4 bytes the next asks for 6 at offset + 4.
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

long long readFully(int fd, char* buffer, long long count) {
  long long total = 0;
  while (total < count) {
    const ssize_t got = ::read(fd, buffer + total, static_cast<size_t>(count - total));
    if (got < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the error are in the buffer, but their count is lost to the caller.
      return -1;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string fileStem(const std::string& path) {
  const std::string name = lastComponent(path);
  const std::size_t dot = name.find_last_of('.');
  // A leading dot starts a name, not an extension: ".env" stays whole, while "a.tar.gz" gives
  // "a.tar".
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string parentPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // A bare name lies in the current folder, so "a.json" gives "." and not an empty path.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace orvanel::knowledge
