// O_NOFOLLOW refuses a link at the last component; O_NONBLOCK keeps a FIFO from stalling
// the open; fstat then checks what was actually opened.
#include "app/core/log/private_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvanel::app {

UniqueFd openPrivateLogFile(const std::string& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  UniqueFd fd(raw);
  if (!fd.valid()) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return UniqueFd();
  // Regular files ignore O_NONBLOCK for writes; clear it so no later writer is surprised.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace orvanel::app
