// The size from fstat is only a first check: the read itself stops one byte past the
// limit, so a file that grows (or a /proc file that reports no size) stays bounded.
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/system_error.h"
#include "base/unique_fd.h"

namespace orvanel {

Result<std::string> readRegularFile(const std::string& path, std::uint64_t maximumBytes,
                                    LastLink last) {
  // O_NOCTTY keeps a terminal at the path from becoming the controlling one before the
  // regular-file check refuses it.
  const int flags =
      O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (last == LastLink::kRefuse ? O_NOFOLLOW : 0);
  int raw;
  do {
    raw = ::open(path.c_str(), flags);
  } while (raw < 0 && errno == EINTR);
  UniqueFd fd(raw);
  if (!fd.valid()) return Error{lastErrnoMessage(path)};
  return readOpenRegularFile(fd.get(), path, maximumBytes);
}

// Reads from the descriptor's current offset without rewinding, and leaves closing it to the
// caller.
Result<std::string> readOpenRegularFile(int fd, const std::string& path, std::uint64_t maximumBytes) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return Error{lastErrnoMessage(path)};
  if (!S_ISREG(status.st_mode)) return Error{path + ": not a regular file"};
  const std::string tooLarge = path + ": larger than " + std::to_string(maximumBytes) + " bytes";
  if (static_cast<std::uint64_t>(status.st_size) > maximumBytes) return Error{tooLarge};

  std::string bytes;
  // The size check above bounds this reservation by the limit.
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  while (true) {
    // The limit less what has been read. With a limit of 100 and 100 bytes held, room is 0 and one
    // byte is still requested: getting none proves the end of the file, getting one proves it too
    // large.
    const std::uint64_t room = maximumBytes - std::min<std::uint64_t>(bytes.size(), maximumBytes);
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(room + 1, sizeof buffer));
    const ssize_t count = ::read(fd, buffer, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Error{lastErrnoMessage(path)};
    // Only a read of zero ends the loop, so a short read just continues and a file that shrank
    // returns what was left.
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (bytes.size() > maximumBytes) return Error{tooLarge};
  }
  return bytes;
}

}  // namespace orvanel
