// The bounded, link-refusing read of a browser plug-in file.
#include "engine/browser/bounded_browser_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace orvanel::engine {

Result<std::string, int> readBoundedBrowserFile(const std::string& path, std::size_t maximumBytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return errno != 0 ? errno : EIO;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maximumBytes) {
    return EACCES;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  if (bytes.empty()) return bytes;
  ssize_t n = -1;
  do {
    n = ::read(fd.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(bytes.size())) return EIO;
  return bytes;
}

}  // namespace orvanel::engine
