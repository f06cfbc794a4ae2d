// Walks a path component by component with descriptors, so no check can be raced by a
// rename or a link swapped in between.
#include "base/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/path_text.h"
#include "base/path_walk.h"
#include "base/unique_fd.h"

namespace orvanel {
namespace {

std::error_code errnoCode(int value) { return {value, std::generic_category()}; }

// The final folder of a walk, `info` its status: the user's, open to nobody else, and
// with `repair` set to exactly 0700 through a descriptor that can change its mode.
std::error_code checkFinalFolder(int parent, const char* name, const struct stat& info, bool repair) {
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return errnoCode(EACCES);
  // A folder that is 0700 already needs no change, which a read-only file system refuses.
  if (!repair || (info.st_mode & 07777) == 0700) return {};
  UniqueFd writable(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!writable.valid()) return errnoCode(EACCES);
  struct stat again {};
  if (::fstat(writable.get(), &again) != 0 || again.st_ino != info.st_ino || again.st_dev != info.st_dev) {
    return errnoCode(EACCES);
  }
  if (::fchmod(writable.get(), 0700) != 0) return errnoCode(errno == EROFS ? EROFS : EACCES);
  return {};
}

// The walk of ensurePrivateDirectory and checkPrivateDirectory: with `repair`, missing
// folders are made and the final one is set to 0700; without, nothing is changed. The
// system's part of the path is taken as it is (base/path_walk.h).
std::error_code walkPrivateDirectory(const std::string& location, bool repair) {
  const std::string path = lexicallyNormalPath(location);
  if (path.empty() || path[0] != '/') return errnoCode(EINVAL);
  const uid_t self = ::geteuid();

  PathWalkStart start;
  if (const int failed = startPathWalk(path, start)) return errnoCode(failed);
  if (start.below.empty() && start.at == "/") return {};
  if (start.below.empty()) {
    // The folder is a system folder itself: judged as it is reached.
    struct stat info {};
    if (::fstat(start.folder.get(), &info) != 0) return errnoCode(errno);
    return checkFinalFolder(start.folder.get(), ".", info, repair);
  }
  UniqueFd current = std::move(start.folder);
  for (std::size_t i = 0; i < start.below.size(); ++i) {
    const char* name = start.below[i].c_str();
    const bool final = i + 1 == start.below.size();

    struct stat info {};
    if (::fstatat(current.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !repair) return errnoCode(errno);
      if (::mkdirat(current.get(), name, 0700) != 0 && errno != EEXIST) return errnoCode(errno);
      if (::fstatat(current.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errnoCode(EIO);
    }
    if (!S_ISDIR(info.st_mode)) return errnoCode(EACCES);

    UniqueFd next;
    if (const int failed = stepIntoFolder(current.get(), name, i >= start.ownFrom && !final, next)) {
      return errnoCode(failed == ENOTDIR ? EACCES : failed);
    }
    // Re-examine through the descriptor: this is the folder we will go on from.
    if (::fstat(next.get(), &info) != 0) return errnoCode(errno);
    if (info.st_uid != 0 && info.st_uid != self) return errnoCode(EACCES);
    if (final) return checkFinalFolder(current.get(), name, info, repair);
    current = std::move(next);
  }
  return {};
}

}  // namespace

std::error_code ensurePrivateDirectory(const std::string& location) {
  return walkPrivateDirectory(location, true);
}

std::error_code checkPrivateDirectory(const std::string& location) {
  return walkPrivateDirectory(location, false);
}

std::error_code ensureOwnerOnlyDirectoryBelow(const std::string& root, const std::string& relative) {
  UniqueFd unused;
  return openOwnerOnlyDirectoryBelow(root, relative, unused);
}

std::error_code openOwnerOnlyDirectoryBelow(const std::string& root, const std::string& relative,
                                            UniqueFd& folder) {
  folder.reset();
  if (root.empty() || root[0] != '/' || relative.empty() || relative[0] == '/') {
    return errnoCode(EINVAL);
  }
  const std::vector<std::string> parts = pathComponents(lexicallyNormalPath(relative));
  if (parts.empty() || parts.front() == "..") return errnoCode(EINVAL);
  const uid_t self = ::geteuid();

  UniqueFd current(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return errnoCode(errno);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    if (::mkdirat(current.get(), name, 0700) != 0 && errno != EEXIST) return errnoCode(errno);
    UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return errnoCode(errno == ELOOP || errno == ENOTDIR ? EACCES : errno);
    struct stat info {};
    if (::fstat(next.get(), &info) != 0) return errnoCode(errno);
    if (!S_ISDIR(info.st_mode)) return errnoCode(EACCES);
    if (i + 1 == parts.size()) {
      if (info.st_uid != self) return errnoCode(EACCES);
      if ((info.st_mode & 07777) != 0700 && ::fchmod(next.get(), 0700) != 0) return errnoCode(errno);
    }
    current = std::move(next);
  }
  folder = std::move(current);
  return {};
}

}  // namespace orvanel
