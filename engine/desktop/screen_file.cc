// Staged private writes of screenshot files.
#include "engine/desktop/screen_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/private_directory.h"
#include "base/system_error.h"
#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

// Takes the errno value as read right after the failing call.
Error systemError(const std::string& what, const std::string& path, int error) {
  return Error{errnoMessage(what + " " + path, error)};
}

}  // namespace

// With the current directory /home/a, "../b.png" is joined to /home/a/../b.png and comes out as
// /home/b.png.
std::string absoluteStandardPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return lexicallyNormalPath(path);
  std::vector<char> buffer(4096);
  // ERANGE means that the buffer is too small, so it doubles, from 4096 to 8192 and on, until the
  // directory fits.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr && errno == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  return lexicallyNormalPath(std::string(buffer.data()) + "/" + path);
}

Result<bool> writePrivateFileReplacing(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  // Missing folders, outermost first.
  std::string walked;
  // The walk starts past the leading slash, so `path` must be absolute. For /a/b/c.png the folder
  // is /a/b, and the loop makes /a, then /a/b.
  std::size_t at = 1;
  while (at <= folder.size()) {
    const std::size_t next = folder.find('/', at);
    walked = folder.substr(0, next);
    if (::mkdir(walked.c_str(), 0700) != 0 && errno != EEXIST)
      return systemError("create folder", walked, errno);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return systemError("open folder", folder, errno);
  // mkdir also gives EEXIST for a plain file of that name; this test tells a file from a folder.
  if (!S_ISDIR(status.st_mode)) return systemError("open folder", folder, ENOTDIR);

  // The staged file sits in the target's own folder because rename works only within one file
  // system. mkostemp replaces the X's inside `staged`, so later unlinks and messages name the real
  // file.
  std::string staged = folder + (folder == "/" ? "." : "/.") + path.substr(slash + 1) + ".XXXXXX";
  UniqueFd file(::mkostemp(staged.data(), O_CLOEXEC));
  if (!file.valid()) return systemError("create", staged, errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // unlink may change errno, so the cause is saved first.
      const int error = errno;
      ::unlink(staged.c_str());
      return systemError("write", staged, error);
    }
    written += static_cast<std::size_t>(count);
  }
  // Syncing before the rename keeps the final name from pointing at bytes that have not reached
  // the disk.
  if (::fsync(file.get()) != 0) {
    const int error = errno;
    ::unlink(staged.c_str());
    return systemError("sync", staged, error);
  }
  if (::rename(staged.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(staged.c_str());
    return systemError("write", path, error);
  }
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) {
    // The file is complete and in place; a folder that cannot be synced loses nothing more.
    (void)::fsync(directory.get());
  }
  return true;
}

}  // namespace orvanel::engine
