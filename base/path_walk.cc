// The trust is one value for the whole process, set before any thread, so that every
// store of one run draws the line between the system's path and its own at one place.
#include "base/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/path_text.h"

namespace orvanel {
namespace {

PathTrust& trustOfProcess() {
  static PathTrust trust;
  return trust;
}

int openSearchOnly(int parent, const char* name, int extra) {
  int fd;
  do {
    fd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC | extra);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The path of the open folder `fd` as the kernel names it; `fallback` when it cannot tell.
std::string resolvedPathOf(int fd, const std::string& fallback) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0 || target[0] != '/') return fallback;
  return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

std::string walkedPath(const PathWalkStart& start, std::size_t count) {
  std::string path = start.resolved;
  for (std::size_t i = 0; i < count && i < start.below.size(); ++i) {
    path += (path == "/" ? "" : "/") + start.below[i];
  }
  return path;
}

void setPathTrust(PathTrust trust) { trustOfProcess() = std::move(trust); }

bool isOnSystemPath(const std::string& path) {
  const std::vector<std::string>& folders = trustOfProcess().systemFolders;
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return isPathOnOrBelow(folder, path); });
}

int startPathWalk(const std::string& location, PathWalkStart& start) {
  const std::string path = lexicallyNormalPath(location);
  if (path.empty() || path.front() != '/') return EINVAL;
  const PathTrust& trust = trustOfProcess();
  start = PathWalkStart();
  // The deepest system folder that opens: one that does not exist yet is walked to.
  std::vector<const std::string*> candidates;
  for (const std::string& folder : trust.systemFolders) {
    if (folder != "/" && isPathOnOrBelow(path, folder)) candidates.push_back(&folder);
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  for (const std::string* folder : candidates) {
    UniqueFd opened(openSearchOnly(AT_FDCWD, folder->c_str(), 0));
    if (!opened.valid()) continue;
    start.folder = std::move(opened);
    start.at = *folder;
    break;
  }
  if (!start.folder.valid()) {
    start.folder = UniqueFd(openSearchOnly(AT_FDCWD, "/", 0));
    if (!start.folder.valid()) return errno;
    start.at = "/";
  }
  start.resolved = resolvedPathOf(start.folder.get(), start.at);
  start.below = pathComponents(path.substr(start.at == "/" ? 0 : start.at.size()));
  start.ownFrom = start.below.size();
  // The first component that is an own folder, or lies in one.
  std::string reached = start.at;
  for (std::size_t i = 0; i < start.below.size(); ++i) {
    reached = reached == "/" ? "/" + start.below[i] : reached + "/" + start.below[i];
    for (const std::string& own : trust.ownFolders) {
      if (own != "/" && isPathOnOrBelow(reached, own)) {
        start.ownFrom = i;
        return 0;
      }
    }
  }
  return 0;
}

bool ownFolderStatusSafe(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

int stepIntoFolder(int parent, const std::string& name, bool own, UniqueFd& next) {
  next.reset();
  UniqueFd opened(openSearchOnly(parent, name.c_str(), O_NOFOLLOW));
  if (!opened.valid()) return errno == ELOOP ? ENOTDIR : errno;
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (own && !ownFolderStatusSafe(info)) return EACCES;
  next = std::move(opened);
  return 0;
}

}  // namespace orvanel
