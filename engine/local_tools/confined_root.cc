// Every open below a root goes through the root's descriptor, never through a path name
// that could be re-resolved: the kernel checks the whole resolution against the root.
#include "engine/local_tools/confined_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/system_error.h"

namespace orvanel::engine {
namespace {

// Opens files and folders below a root descriptor and refuses names that would leave it.
// ConfinedRoot::open obtains the descriptor, and openBelow turns a full path into one relative to
// it. openBeneath then has openat2 check the whole resolution, or hands over to openBeneathByWalk
// where the kernel lacks that call. Failures below the root travel as an invalid descriptor plus
// errno, so errno has to be read before another call changes it.
int retried(int (*call)(int, const char*, int, int), int directory, const char* name, int flags) {
  int fd;
  do {
    fd = call(directory, name, flags, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The last parameter is unused; it lets this call and openatCall share the signature retried
// expects. The structure starts zeroed because openat2 rejects stray values, such as a mode
// without O_CREAT.
int openat2Call(int directory, const char* name, int flags, int) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, directory, name, &how, sizeof how));
}

int openatCall(int directory, const char* name, int flags, int mode) {
  return ::openat(directory, name, flags, mode);
}

// Compares whole components, so "a/../b" and "a/.." are caught while "a..b" passes.
bool holdsParentStep(std::string_view relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

UniqueFd openBeneath(int rootFd, std::string_view relative, int flags) {
  if (holdsParentStep(relative) || (!relative.empty() && relative.front() == '/')) {
    errno = EXDEV;
    return UniqueFd();
  }
  const std::string name(relative.empty() ? "." : relative);
  const int fd = retried(openat2Call, rootFd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
  // Only ENOSYS leads to the walk. EXDEV or ELOOP is the kernel's refusal and has to stand.
  if (fd < 0 && errno == ENOSYS) return openBeneathByWalk(rootFd, relative, flags);
  return UniqueFd(fd);
}

UniqueFd openBeneathByWalk(int rootFd, std::string_view relative, int flags) {
  if (holdsParentStep(relative) || (!relative.empty() && relative.front() == '/')) {
    errno = EXDEV;
    return UniqueFd();
  }
  // Each folder on the way is held by its descriptor, so nothing is resolved twice.
  UniqueFd folder(retried(openatCall, rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::size_t start = 0;
  while (folder.valid()) {
    while (start < relative.size() && relative[start] == '/') ++start;
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string component(relative.substr(start, end - start));
    // Only an empty `relative` gives an empty component; it stands for the root itself.
    if (component.empty()) component = ".";
    std::size_t next = end;
    while (next < relative.size() && relative[next] == '/') ++next;
    // Nothing but slashes left means this is the last component. For "a/b", "a" is merely held as
    // a folder and "b" is opened with the caller's flags.
    if (next >= relative.size()) {
      return UniqueFd(
          retried(openatCall, folder.get(), component.c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
    }
    folder = UniqueFd(retried(openatCall, folder.get(), component.c_str(),
                              O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    start = next;
  }
  return UniqueFd();
}

ToolResult<ConfinedRoot> ConfinedRoot::open(const std::string& path) {
  // O_RDONLY rather than O_PATH: opening for reading proves the folder can be listed.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  int error = fd.valid() ? 0 : errno;
  // Listing needs read permission, but reaching entries needs search permission, so that is
  // checked apart, for the effective user.
  if (error == 0 && ::faccessat(fd.get(), ".", X_OK, AT_EACCESS) != 0) error = errno;
  if (error != 0) {
    return LocalToolError{"root_unavailable", errnoMessage("root " + path + " is not usable", error)};
  }
  return ConfinedRoot(path, std::move(fd));
}

UniqueFd ConfinedRoot::openBelow(std::string_view path, int flags) const {
  std::string_view relative;
  if (path == path_) {
    relative = ".";
  } else if (path_ == "/" && !path.empty() && path.front() == '/') {
    // "/" already ends in its separator, so the general rule below would look for a second one and
    // refuse "/etc".
    relative = path.substr(1);
  } else if (path.size() > path_.size() + 1 && path.substr(0, path_.size()) == path_ &&
             path[path_.size()] == '/') {
    // With root "/a/b", "/a/b/c" gives "c", while "/a/bc" is refused because the prefix is not
    // followed by "/".
    relative = path.substr(path_.size() + 1);
  } else {
    errno = EXDEV;
    return UniqueFd();
  }
  return openBeneath(fd_.get(), relative, flags);
}

}  // namespace orvanel::engine
