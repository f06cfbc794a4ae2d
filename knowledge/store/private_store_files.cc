// Descriptor-relative walks and checks, so a folder verified once cannot be swapped for a
// link before it is used.
#include "knowledge/store/private_store_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/folder_refusal.h"
#include "base/path_walk.h"
#include "base/private_directory.h"
#include "base/private_file.h"
#include "base/system_error.h"
#include "base/unique_fd.h"

namespace orvanel::knowledge::PrivateStoreFiles {
namespace {

int openAtRetrying(int parent, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(parent, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The last component as written (trailing slashes ignored, "." and ".." kept), so a name
// such as ".." is judged by safeLeaf rather than resolved away.
std::string leafOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ownerOnlyDirectory(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The refusals name the folder, the rule it breaks and what to do after the fixed words
// callers know them by: "...: " + why.
KnowledgeError permissionsUnsafe(const std::string& why) {
  return {codes::kStorePermissionsUnsafe,
          "Knowledge store must be a private owner-owned directory, not a link" + (why.empty() ? "" : ": " + why)};
}

KnowledgeError componentUnsafe(const std::string& name, int error, const std::string& why) {
  return {codes::kStorePathUnsafe,
          "Knowledge store path component is unsafe: " + name + " (errno " + std::to_string(error) +
              ")" + (why.empty() ? "" : ": " + why),
          error};
}

// Why the entry `name` of `parent` (shown as `shown`) was refused with `error`: the rule of
// a folder it breaks, "is a link" for a link where a file may stand, else the error's text.
std::string refusalOf(int parent, const std::string& name, const std::string& shown, int error,
                      FolderRule rule, bool folderExpected = true) {
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!folderExpected && S_ISLNK(info.st_mode)) {
      return shown + " is a link, which is never followed here: put what it names in its place";
    }
    if (folderExpected) {
      if (std::string broken = brokenFolderRule(shown, info, rule); !broken.empty()) return broken;
    }
  }
  return shown + ": " + std::strerror(error);
}

// Why the open folder `folder` (shown as `shown`, `info` its status) is not a store folder.
std::string folderRefusalOf(const std::string& shown, const struct stat& info, FolderRule rule) {
  std::string broken = brokenFolderRule(shown, info, rule);
  return broken.empty() ? shown + " cannot be used" : broken;
}

// The last component of a checked path, reached with search permission only: anything
// but a link (its caller judges what it is). Returns 0 or an errno (ELOOP for a link).
int checkFinalComponent(int parent, const std::string& name) {
  UniqueFd last(openAtRetrying(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!last.valid()) return errno;
  struct stat info {};
  if (::fstat(last.get(), &info) != 0) return errno;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  return 0;
}

}  // namespace

std::string normalizedSecurityPath(std::string_view path) {
  std::string absolute(path);
  if (absolute.empty() || absolute[0] != '/') {
    std::vector<char> buffer(4096);
    const char* cwd = ::getcwd(buffer.data(), buffer.size());
    absolute = std::string(cwd ? cwd : "/") + "/" + absolute;
  }
  return lexicallyNormalPath(absolute);
}

KnowledgeResult<std::string> componentSafePath(std::string_view path, bool finalMayBeMissing) {
  const std::string normalized = normalizedSecurityPath(path);
  PathWalkStart start;
  if (const int failed = startPathWalk(normalized, start)) {
    return KnowledgeError{codes::kStorePathUnsafe, "Could not bind the knowledge store root",
                          failed};
  }
  UniqueFd current = std::move(start.folder);
  for (std::size_t i = 0; i < start.below.size(); ++i) {
    const std::string& name = start.below[i];
    const std::string shown = walkedPath(start, i + 1);
    if (i + 1 < start.below.size()) {
      UniqueFd next;
      const bool own = i >= start.ownFrom;
      if (const int failed = stepIntoFolder(current.get(), name, own, next)) {
        return componentUnsafe(name, failed,
                               refusalOf(current.get(), name, shown, failed,
                                         own ? FolderRule::kOwnClosedToWrites : FolderRule::kAny));
      }
      current = std::move(next);
    } else if (const int failed = checkFinalComponent(current.get(), name)) {
      if (failed == ENOENT && finalMayBeMissing) break;
      return componentUnsafe(name, failed, refusalOf(current.get(), name, shown, failed, FolderRule::kAny, false));
    }
  }
  // The system's part as the kernel reached it, so that what opens the path later (SQLite
  // refuses a link anywhere on it) finds no link there.
  return walkedPath(start, start.below.size());
}

std::optional<struct stat> lstatValue(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

namespace {

// Enters the folder `name` of `parent` (shown as `shown`) on the way to a store folder,
// making it first (0700 whatever the umask) when it is missing.
KnowledgeStatus enterOrMake(int parent, const std::string& name, const std::string& shown, bool own,
                            UniqueFd& next) {
  const FolderRule rule = own ? FolderRule::kOwnClosedToWrites : FolderRule::kAny;
  int failed = stepIntoFolder(parent, name, own, next);
  if (failed != ENOENT) {
    if (failed == 0) return {};
    return componentUnsafe(name, failed, refusalOf(parent, name, shown, failed, rule));
  }
  // Another process may make it meanwhile; the checks below judge that folder.
  const bool created = ::mkdirat(parent, name.c_str(), 0700) == 0;
  if (const int error = errno; !created && error != EEXIST) {
    return KnowledgeError{codes::kKnowledgeFailed, errnoMessage("mkdir " + shown, error)};
  }
  next = UniqueFd(openAtRetrying(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!next.valid()) {
    const int error = errno;
    return KnowledgeError{codes::kKnowledgeFailed, errnoMessage("open " + shown, error), error};
  }
  struct stat info {};
  if (::fstat(next.get(), &info) != 0) return permissionsUnsafe(shown + ": " + std::strerror(errno));
  if (info.st_uid != ::geteuid()) return permissionsUnsafe(folderRefusalOf(shown, info, FolderRule::kOwn));
  if (created && ::fchmod(next.get(), 0700) != 0) {
    return KnowledgeError{codes::kStorePermissionsFailed,
                          "Could not make the knowledge store owner-only"};
  }
  if (own && !ownFolderStatusSafe(info)) return componentUnsafe(name, EACCES, folderRefusalOf(shown, info, rule));
  return {};
}

// The errno a link met on the way to a store folder is reported with: ELOOP when the walk
// would have nothing more to find through it (the link is the last thing that exists on
// the path, `rest` the components after it), else ENOTDIR, as a descriptor walk meets it.
int linkErrno(int parent, const std::string& link, const std::vector<std::string>& rest) {
  struct stat info {};
  if (!rest.empty() && ::fstatat(parent, (link + "/" + rest.front()).c_str(), &info, 0) == 0) return ENOTDIR;
  return ELOOP;
}

// Walks to `folder` from where its path stops being the system's, making the missing
// folders on the way, and opens it without following a link.
KnowledgeStatus openWalkedFolder(const std::string& folder, UniqueFd& directory) {
  PathWalkStart start;
  if (const int failed = startPathWalk(folder, start)) {
    return KnowledgeError{codes::kStorePathUnsafe, "Could not bind the knowledge store root",
                          failed};
  }
  UniqueFd current = std::move(start.folder);
  std::string shown = start.at;
  for (std::size_t i = 0; i < start.below.size(); ++i) {
    const std::string& name = start.below[i];
    shown += (shown == "/" ? "" : "/") + name;
    const bool final = i + 1 == start.below.size();
    struct stat entry {};
    if (::fstatat(current.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
      const std::vector<std::string> rest(start.below.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                          start.below.end());
      const int error = linkErrno(current.get(), name, rest);
      return componentUnsafe(name, error, refusalOf(current.get(), name, shown, error, FolderRule::kAny));
    }
    if (final && ::fstatat(current.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      // The store folder itself is judged by the caller.
      directory = UniqueFd(openAtRetrying(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // The caller's verdict on a folder that would not open keeps why it would not.
      if (!directory.valid()) {
        const int error = errno;
        return withSystemError(permissionsUnsafe(refusalOf(current.get(), name, shown, error, FolderRule::kOwnerOnly)),
                               error);
      }
      return {};
    }
    UniqueFd next;
    if (KnowledgeStatus entered = enterOrMake(current.get(), name, shown, i >= start.ownFrom && !final, next);
        !entered) {
      return entered;
    }
    if (final) {
      directory = std::move(next);
      return {};
    }
    current = std::move(next);
  }
  // The store folder is a system folder itself.
  directory = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) {
    const int error = errno;
    return withSystemError(permissionsUnsafe(folder + ": " + std::strerror(error)), error);
  }
  return {};
}

}  // namespace

KnowledgeStatus prepareDirectory(const std::string& location) {
  UniqueFd directory;
  if (KnowledgeStatus opened = openWalkedFolder(normalizedSecurityPath(location), directory); !opened) {
    return opened;
  }
  struct stat info {};
  if (!directory.valid() || ::fstat(directory.get(), &info) != 0) return permissionsUnsafe("");
  if (!ownerOnlyDirectory(info)) {
    return permissionsUnsafe(folderRefusalOf(normalizedSecurityPath(location), info, FolderRule::kOwnerOnly));
  }
  // A folder that is 0700 already needs no change, which a read-only file system refuses.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(directory.get(), 0700) != 0) {
    return KnowledgeError{codes::kStorePermissionsFailed,
                          "Could not make the knowledge store owner-only"};
  }
  return {};
}

KnowledgeStatus prepareUserDirectory(const std::string& location) {
  UniqueFd directory;
  if (KnowledgeStatus opened = openWalkedFolder(normalizedSecurityPath(location), directory); !opened) {
    return opened;
  }
  struct stat info {};
  if (!directory.valid() || ::fstat(directory.get(), &info) != 0) return permissionsUnsafe("");
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return permissionsUnsafe(folderRefusalOf(normalizedSecurityPath(location), info, FolderRule::kOwn));
  }
  return {};
}

KnowledgeResult<std::string> userTemporaryDirectory(const std::string& knowledgeHome) {
  const std::string folder = normalizedSecurityPath(knowledgeHome + "/tmp");
  if (KnowledgeStatus prepared = prepareUserDirectory(folder); !prepared) return prepared.error();
  return componentSafePath(folder, false);
}

bool privateRegularFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool missingOrPrivateRegularFile(const std::string& path) {
  const std::optional<struct stat> info = lstatValue(path);
  return !info || privateRegularFile(*info);
}

bool secureExistingRegularFile(const std::string& path, int* error) {
  if (!lstatValue(path)) return true;
  Status<OwnerFileError> secured = secureOwnerOnlyFile(AT_FDCWD, path, false);
  // Gone between the look and the open (another run folding a log back removes it): there
  // is nothing left to secure.
  if (!secured && secured.error().error == ENOENT && secured.error().call == "open") {
    return true;
  }
  if (!secured && error != nullptr) *error = secured.error().error;
  return secured.ok();
}

bool safeLeaf(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

KnowledgeStatus publishDirectoryExclusive(const std::string& staging,
                                          const std::string& destination, const std::string& parent,
                                          const std::string& errorCode, const std::string& purpose,
                                          const DirectorySync& syncDirectory) {
  UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    return KnowledgeError{errorCode, "Could not bind the " + purpose + " parent directory", errno};
  }
  const std::string stagingName = leafOf(staging);
  const std::string destinationName = leafOf(destination);
  if (!safeLeaf(stagingName) || !safeLeaf(destinationName)) {
    return KnowledgeError{errorCode, "The " + purpose + " directory name is invalid"};
  }
  struct stat info {};
  if (::fstatat(folder.get(), stagingName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !ownerOnlyDirectory(info)) {
    return KnowledgeError{errorCode, "The staged " + purpose + " directory is unsafe"};
  }
  if (::fstatat(folder.get(), destinationName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ||
      errno != ENOENT) {
    return KnowledgeError{errorCode, "Refusing to replace an existing " + purpose};
  }
  // No fallback to a replacing rename: a file system without RENAME_NOREPLACE fails here.
  if (::renameat2(folder.get(), stagingName.c_str(), folder.get(), destinationName.c_str(),
                  RENAME_NOREPLACE) != 0) {
    return KnowledgeError{errorCode, "Could not publish the " + purpose};
  }
  if (syncDirectory(folder.get()) != 0) {
    return KnowledgeError{codes::kPublicationCommitUnknown,
                          "The " + purpose +
                              " was published but directory durability is unknown; do not "
                              "retry automatically"};
  }
  return {};
}

}  // namespace orvanel::knowledge::PrivateStoreFiles
