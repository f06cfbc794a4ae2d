// The copy never writes under the destination's own name: a reader either finds nothing
// there or the whole copy, and a link planted under that name is never followed.
#include "engine/reliability/file_actions.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/random_uuid.h"
#include "base/system_error.h"
#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

Error actionError(int number) { return Error{errnoMessage("", number != 0 ? number : EIO)}; }

// Copies every byte of `from` into `to`, in the kernel when it can.
int copyContents(int from, int to) {
  bool inKernel = true;
  std::vector<char> buffer;
  for (;;) {
    if (inKernel) {
      const ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      if (count > 0) continue;
      if (count == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return errno;
      inKernel = false;
      buffer.resize(1 << 20);
    }
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return 0;
    for (ssize_t written = 0; written < count;) {
      const ssize_t step = ::write(to, buffer.data() + written, static_cast<std::size_t>(count - written));
      if (step < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += step;
    }
  }
}

// A new owner-only file beside `destination`; its name goes to `path`.
UniqueFd newStagingFile(const std::string& destination, std::string& path) {
  const std::string folder = destination.substr(0, destination.find_last_of('/') + 1);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::optional<std::string> token = randomUuid();
    if (!token) break;
    path = folder + ".orvanel-copy-" + *token;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

}  // namespace

Result<void> SystemFileActions::copy(const std::string& source, const std::string& destination) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!from.valid()) return actionError(errno);
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return actionError(errno);
  std::string staged;
  UniqueFd to = newStagingFile(destination, staged);
  if (!to.valid()) return actionError(errno);

  int error = copyContents(from.get(), to.get());
  if (error == 0 && ::fchmod(to.get(), info.st_mode & 0777) != 0) error = errno;
  if (error == 0 && ::fsync(to.get()) != 0) error = errno;
  if (error == 0 && ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
  }
  if (error != 0) {
    // Ignoring the result on purpose: the staged file is ours and the copy has failed anyway.
    (void)::unlink(staged.c_str());
    return actionError(error);
  }
  const std::string folder = destination.substr(0, std::max<std::size_t>(destination.find_last_of('/'), 1));
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The copy is complete and published; a folder that cannot be flushed does not undo it.
  if (directory.valid()) (void)::fsync(directory.get());
  return {};
}

Result<void> SystemFileActions::move(const std::string& source, const std::string& destination) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    return actionError(errno);
  }
  return {};
}

Result<std::string> SystemFileActions::trash(const std::string& source) { return trash_.moveToTrash(source); }

}  // namespace orvanel::engine
