// Descriptor-relative walks and checks, so a folder verified once cannot be swapped for a
// link before it is used.
#include "knowledge/store/private_store_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/private_directory.h"
#include "base/private_file.h"
#include "base/system_error.h"
#include "base/unique_fd.h"

namespace orvanel::knowledge::PrivateStoreFiles {
namespace {

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

int openAtRetrying(int parent, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(parent, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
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

KnowledgeError permissionsUnsafe() {
  return {"store_permissions_unsafe",
          "Knowledge store must be a private owner-owned directory, not a link"};
}

// Creates the missing tail of `folder` below the existing, already walked `ancestor`,
// one mkdirat per component, each made exactly 0700 whatever the umask.
KnowledgeStatus createBelow(const std::string& ancestor, const std::string& folder) {
  UniqueFd current(::open(ancestor.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!current.valid()) {
    const int error = errno;
    return KnowledgeError{"knowledge_failed", errnoMessage("open " + ancestor, error), error};
  }
  const std::vector<std::string> ancestorParts = components(ancestor);
  const std::vector<std::string> folderParts = components(folder);
  std::string made = ancestor;
  for (std::size_t i = ancestorParts.size(); i < folderParts.size(); ++i) {
    const char* name = folderParts[i].c_str();
    made += (made == "/" ? "" : "/") + folderParts[i];
    bool created = true;
    if (::mkdirat(current.get(), name, 0700) != 0) {
      // Another process may have made it meanwhile; the checks below judge that folder.
      const int error = errno;
      if (error != EEXIST) {
        return KnowledgeError{"knowledge_failed", errnoMessage("mkdir " + made, error)};
      }
      created = false;
    }
    UniqueFd next(
        openAtRetrying(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      const int error = errno;
      return KnowledgeError{"knowledge_failed", errnoMessage("open " + made, error), error};
    }
    struct stat info {};
    if (::fstat(next.get(), &info) != 0 || info.st_uid != ::geteuid()) return permissionsUnsafe();
    if (created && ::fchmod(next.get(), 0700) != 0) {
      return KnowledgeError{"store_permissions_failed",
                            "Could not make the knowledge store owner-only"};
    }
    current = std::move(next);
  }
  return {};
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
  const std::vector<std::string> parts = components(normalized);
  UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) {
    return KnowledgeError{"store_path_unsafe", "Could not bind the knowledge store root", errno};
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    // O_NONBLOCK: a FIFO as the last component must not make the walk wait for a writer.
    const int flags = last ? O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK
                           : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd next(openAtRetrying(current.get(), parts[i].c_str(), flags));
    if (!next.valid()) {
      const int error = errno;
      if (last && finalMayBeMissing && error == ENOENT) break;
      return KnowledgeError{"store_path_unsafe",
                            "Knowledge store path component is unsafe: " + parts[i] + " (errno " +
                                std::to_string(error) + ")",
                            error};
    }
    current = std::move(next);
  }
  return normalized;
}

std::optional<struct stat> lstatValue(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

namespace {

// Makes `folder` when it is missing, below its nearest existing ancestor, checking every
// component on the way for links; then opens it without following one.
KnowledgeStatus openWalkedFolder(const std::string& folder, UniqueFd& directory) {
  std::string ancestor = parentOf(folder);
  while (ancestor != "/" && !lstatValue(ancestor)) ancestor = parentOf(ancestor);
  if (KnowledgeResult<std::string> walked = componentSafePath(ancestor, false); !walked) {
    return walked.error();
  }
  if (!lstatValue(folder)) {
    if (KnowledgeStatus created = createBelow(ancestor, folder); !created) return created;
  }
  if (KnowledgeResult<std::string> walked = componentSafePath(folder, false); !walked) {
    return walked.error();
  }
  directory = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The caller's verdict on a folder that would not open keeps why it would not.
  if (!directory.valid()) return withSystemError(permissionsUnsafe(), errno);
  return {};
}

}  // namespace

KnowledgeStatus prepareDirectory(const std::string& location) {
  UniqueFd directory;
  if (KnowledgeStatus opened = openWalkedFolder(normalizedSecurityPath(location), directory); !opened) {
    return opened;
  }
  struct stat info {};
  if (!directory.valid() || ::fstat(directory.get(), &info) != 0 || !ownerOnlyDirectory(info)) {
    return permissionsUnsafe();
  }
  if (::fchmod(directory.get(), 0700) != 0) {
    return KnowledgeError{"store_permissions_failed",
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
  if (!directory.valid() || ::fstat(directory.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    return permissionsUnsafe();
  }
  return {};
}

KnowledgeResult<std::string> userTemporaryDirectory(const std::string& knowledgeHome) {
  const std::string folder = normalizedSecurityPath(knowledgeHome + "/tmp");
  if (KnowledgeStatus prepared = prepareUserDirectory(folder); !prepared) return prepared.error();
  return folder;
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
    return KnowledgeError{"publication_commit_unknown",
                          "The " + purpose +
                              " was published but directory durability is unknown; do not "
                              "retry automatically"};
  }
  return {};
}

}  // namespace orvanel::knowledge::PrivateStoreFiles
