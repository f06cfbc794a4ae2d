// Positioned reads that finish or fail, never return half a range.
#include "knowledge/opencode/sqlite_log/file_reads.h"

#include <unistd.h>

#include <cerrno>

namespace orvanel::knowledge::sqlite_log {

bool readExactly(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace orvanel::knowledge::sqlite_log
