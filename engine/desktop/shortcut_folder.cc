// The Shortcuts folder, opened without following a link and trusted only when it and each
// Shortcut belong to the user and nobody else may write them.
#include "engine/desktop/shortcut_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/user_folders.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace orvanel::engine {
namespace {

constexpr char kShortcutsRootVariable[] = "ORVANEL_SHORTCUTS_ROOT";

std::string platformText(int error) { return std::strerror(error); }

// The folder, or nothing when it does not exist.
Result<std::optional<UniqueFd>> openShortcutsFolder(const Environment& environment,
                                                    const ProgramFolders& folders) {
  const std::string path = shortcutsFolderPath(environment, folders);
  if (path.empty() || path.front() != '/') return Error{platformText(EINVAL)};
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<UniqueFd>();
    return Error{platformText(errno)};
  }
  UniqueFd folder(fd);
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) return Error{platformText(errno)};
  if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Error{platformText(EACCES)};
  return std::optional<UniqueFd>(std::move(folder));
}

bool isLineBreakAt(const std::string& name, std::size_t at, std::size_t length) {
  const std::string_view piece(name.data() + at, length);
  if (length == 1) {
    const char c = piece[0];
    return c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
  return piece == "\xC2\x85" || piece == "\xE2\x80\xA8" || piece == "\xE2\x80\xA9";
}

// The entry itself, links not followed: a regular file of the user, not writable by group
// or others, that its owner may execute.
bool isShortcutFile(int folder, const std::string& name) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (status.st_mode & S_IXUSR) != 0;
}

}  // namespace

std::string shortcutsFolderPath(const Environment& environment, const ProgramFolders& folders) {
  if (std::optional<std::string> root = lookup(environment, kShortcutsRootVariable)) return *root;
  return folders.data.below("shortcuts").path();
}

bool isShortcutName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = utf8SequenceLength(name, at);
    if (length == 0) return false;
    if (name[at] == '\0' || name[at] == '/' || isLineBreakAt(name, at, length)) return false;
    at += length;
  }
  return true;
}

Result<ShortcutListing> listShortcuts(const Environment& environment, const ProgramFolders& folders,
                                      std::int64_t capBytes) {
  Result<std::optional<UniqueFd>> opened = openShortcutsFolder(environment, folders);
  if (!opened.ok()) return Error{opened.error()};
  ShortcutListing listing;
  if (!opened.value()) return listing;
  const int folder = opened.value()->get();
  // The stream takes its own descriptor, so that closing it leaves the folder's alone.
  const int streamFd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (streamFd < 0) return Error{platformText(errno)};
  DIR* stream = ::fdopendir(streamFd);
  if (stream == nullptr) {
    const int error = errno;
    ::close(streamFd);
    return Error{platformText(error)};
  }
  std::int64_t listed = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (!isShortcutName(name) || !isShortcutFile(folder, name)) continue;
    listed += static_cast<std::int64_t>(name.size()) + 1;
    listing.names.push_back(name);
    // Any part of the listing past the cap makes the whole listing too long.
    if (listed > capBytes) {
      listing.overCap = true;
      break;
    }
  }
  ::closedir(stream);
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

Result<std::optional<std::string>> shortcutPath(const Environment& environment,
                                                const ProgramFolders& folders,
                                                const std::string& name) {
  Result<std::optional<UniqueFd>> opened = openShortcutsFolder(environment, folders);
  if (!opened.ok()) return Error{opened.error()};
  if (!opened.value() || !isShortcutName(name) || !isShortcutFile(opened.value()->get(), name))
    return std::optional<std::string>();
  return std::optional<std::string>(shortcutsFolderPath(environment, folders) + "/" + name);
}

}  // namespace orvanel::engine
