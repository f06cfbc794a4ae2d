// The owner is read from the descriptor that was opened, never from a second look at the
// path, so that an entry swapped between the two is never taken for the user's.
#include "base/own_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/private_directory.h"

namespace orvanel {
namespace {

// Walks down from a root one component at a time, opening each entry through the descriptor of the
// folder before it, so a rename higher up cannot redirect a later step. The single-step open sorts
// what it meets into own, missing, not own or failed, and both the descent and the clean-up act on
// that state. The descent keeps just the latest descriptor, while the clean-up keeps the whole
// chain, because removing a folder needs its parent open.
std::vector<std::string> relativeParts(const std::string& relative) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= relative.size()) {
    const std::size_t slash = relative.find('/', at);
    const std::string part = relative.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

OwnFolder failedAt(const std::string& shown, int error) {
  OwnFolder found;
  found.state = OwnFolderState::kFailed;
  found.at = shown;
  found.why = std::strerror(error);
  found.error = error;
  return found;
}

OwnFolder notOwnAt(const std::string& shown, const char* why) {
  OwnFolder found;
  found.state = OwnFolderState::kNotOwn;
  found.at = shown;
  found.why = why;
  return found;
}

}  // namespace

OwnFolder openOwnFolderAt(int parent, const std::string& name, const std::string& shown) {
  int raw;
  do {
    raw = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  UniqueFd opened(raw);
  if (!opened.valid()) {
    // Saved before fstatat can overwrite errno. The open's error alone does not tell a link from a
    // plain file, so the entry itself is examined to find the reason.
    const int error = errno;
    struct stat entry {};
    if (::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        OwnFolder missing;
        missing.at = shown;
        return missing;
      }
      return failedAt(shown, errno);
    }
    if (S_ISLNK(entry.st_mode)) return notOwnAt(shown, "a link");
    if (!S_ISDIR(entry.st_mode)) return notOwnAt(shown, "not a folder");
    // Another user's folder that refuses to open is reported as not own here, not as a failure
    // with EACCES.
    if (entry.st_uid != ::geteuid()) return notOwnAt(shown, "another user's");
    return failedAt(shown, error);
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return failedAt(shown, errno);
  if (!S_ISDIR(info.st_mode)) return notOwnAt(shown, "not a folder");
  if (info.st_uid != ::geteuid()) return notOwnAt(shown, "another user's");
  OwnFolder found;
  found.state = OwnFolderState::kOwn;
  found.folder = std::move(opened);
  return found;
}

OwnFolder openOwnFolderBelow(const std::string& root, const std::string& relative) {
  int raw;
  do {
    raw = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  OwnFolder found;
  found.folder = UniqueFd(raw);
  if (!found.folder.valid()) {
    // A root that is a plain file, or lies under one, gives ENOTDIR and counts as missing too.
    if (errno == ENOENT || errno == ENOTDIR) {
      found.at = root;
      return found;
    }
    return failedAt(root, errno);
  }
  found.state = OwnFolderState::kOwn;
  std::string shown = lexicallyNormalPath(root);
  for (const std::string& part : relativeParts(relative)) {
    shown = lexicallyNormalPath(shown + "/" + part);
    OwnFolder next = openOwnFolderAt(found.folder.get(), part, shown);
    if (next.state != OwnFolderState::kOwn) return next;
    // The parent's descriptor is replaced only now, after the child has been opened through it.
    found = std::move(next);
  }
  return found;
}

bool removeEmptyOwnFolders(const std::string& root, const std::string& relative) {
  const std::vector<std::string> parts = relativeParts(relative);
  std::vector<UniqueFd> opened;
  OwnFolder top = openOwnFolderBelow(root, "");
  // A missing root leaves nothing to remove and counts as success; a root that failed to open
  // returns false.
  if (top.state != OwnFolderState::kOwn) return top.state != OwnFolderState::kFailed;
  opened.push_back(std::move(top.folder));
  for (const std::string& part : parts) {
    OwnFolder next = openOwnFolderAt(opened.back().get(), part, part);
    if (next.state == OwnFolderState::kMissing) break;
    // A folder that is not the user's own holds this one: nothing above it is empty.
    if (next.state == OwnFolderState::kNotOwn) return true;
    if (next.state == OwnFolderState::kFailed) return false;
    opened.push_back(std::move(next.folder));
  }
  // opened[i] is the folder that holds parts[i]; the innermost that exists goes first.
  for (std::size_t i = opened.size() - 1; i-- > 0;) {
    // ENOENT means the folder vanished after it was opened, so the climb goes on to its parent.
    if (::unlinkat(opened[i].get(), parts[i].c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      // Not empty, or kept by its permissions: the user's business, not a failure.
      return errno == ENOTEMPTY || errno == EEXIST || errno == EACCES || errno == EPERM ||
             errno == EBUSY || errno == EROFS;
    }
    (void)::fsync(opened[i].get());
  }
  return true;
}

}  // namespace orvanel
