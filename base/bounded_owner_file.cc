// The checks run on the opened descriptor, so what the path names later plays no part.
#include "base/bounded_owner_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace orvanel {

// Opens first and judges the descriptor afterwards, so a FIFO or a foreign file is opened and then
// refused.
Result<std::string, int> readReliabilityFile(const std::string& path, std::size_t maximumBytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return errno != 0 ? errno : EIO;
  struct stat info {};
  // The negative test comes before the cast, which would turn a negative size into a huge one.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maximumBytes) {
    return EACCES;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file shrank after fstat; bytes added since are not read. An empty file skips
    // the loop.
    if (n <= 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace orvanel
