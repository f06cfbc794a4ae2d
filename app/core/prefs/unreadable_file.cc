// The set-aside name carries the time so that the user can tell copies apart; a numbered
// suffix keeps two set-asides within one second apart.
#include "app/core/prefs/unreadable_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "base/system_error.h"
#include "base/unique_fd.h"

namespace orvanel::app {
namespace {

// 0 or the errno of an exclusive rename of `from` to `to` within `folder`.
int renameExclusively(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No exclusive rename on this file system: a hard link is exclusive too.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(folder, from.c_str(), 0) != 0) {
    const int error = errno;
    (void)::unlinkat(folder, to.c_str(), 0);
    return error;
  }
  return 0;
}

}  // namespace

std::string unreadableName(const std::string& name, std::chrono::system_clock::time_point at) {
  const time_t seconds = std::chrono::system_clock::to_time_t(at);
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char stamp[32];
  const std::size_t length = strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  return name + ".unreadable-" + std::string(stamp, length);
}

Result<std::string> setUnreadableFileAside(int folder, const std::string& name,
                                           std::chrono::system_clock::time_point at) {
  // fchmodat would follow a link: the mode is set through a descriptor of the entry itself,
  // opened without following one.
  int raw;
  do {
    raw = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return Error{lastErrnoMessage("chmod " + name)};
  const UniqueFd entry(raw);
  struct stat info {};
  if (::fstat(entry.get(), &info) != 0) return Error{lastErrnoMessage("chmod " + name)};
  if (!S_ISREG(info.st_mode)) return Error{errnoMessage("chmod " + name, EINVAL)};
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(entry.get());
  if (::chmod(byDescriptor.c_str(), 0600) != 0) return Error{lastErrnoMessage("chmod " + name)};

  const std::string base = unreadableName(name, at);
  for (int attempt = 1; attempt <= 99; ++attempt) {
    const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    const int error = renameExclusively(folder, name, aside);
    if (error == EEXIST) continue;
    if (error != 0) return Error{errnoMessage("rename " + name, error)};
    // The entry has moved; a folder that cannot be synced loses nothing more.
    (void)::fsync(folder);
    return aside;
  }
  return Error{errnoMessage("rename " + name, EEXIST)};
}

}  // namespace orvanel::app
