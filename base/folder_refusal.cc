// The walk here repeats the checks of the private-directory walk without acting on them, so
// that a refusal can be explained after the fact by whoever met it.
#include "base/folder_refusal.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/path_walk.h"
#include "base/private_directory.h"

namespace orvanel {
namespace {

// The mask keeps the permission, set-id and sticky bits and drops the file type, so a folder's
// st_mode of 040750 prints as 0750; four octal digits and the terminator fit the eight bytes.
std::string modeText(const struct stat& info) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

}  // namespace

// Link, type, owner and mode are tested in that order, and the first breach is the answer. For a
// link to be noticed, info must come from a call that does not follow it.
std::string brokenFolderRule(const std::string& path, const struct stat& info, FolderRule rule) {
  if (S_ISLNK(info.st_mode)) {
    // On the system's part of a path a link is followed; there it stops a walk only when
    // what it names is not there.
    if (isOnSystemPath(path)) {
      std::string target(PATH_MAX, '\0');
      const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
      struct stat named {};
      // stat follows the link, so ENOENT here means that the target, or something on the way to
      // it, is missing. Other outcomes fall through to the general words.
      if (length > 0 && ::stat(path.c_str(), &named) != 0 && errno == ENOENT) {
        // readlink adds no terminator and returns the length, so the buffer is cut to it.
        target.resize(static_cast<std::size_t>(length));
        return path + " is a link to " + target +
               ", which does not exist: make that folder, or point the link at one that exists";
      }
    }
    return path + " is a link: put a real folder in its place";
  }
  if (!S_ISDIR(info.st_mode)) return path + " is not a folder: move it aside";
  if (rule == FolderRule::kAny) return "";
  const uid_t self = ::geteuid();
  const bool ownerAllowed = info.st_uid == self || (rule == FolderRule::kOwnerOrRoot && info.st_uid == 0);
  if (!ownerAllowed) {
    return path + " is owned by uid " + std::to_string(info.st_uid) + ", not by you (uid " +
           std::to_string(self) + "): make it yours (chown) or move it aside";
  }
  // Mode 0775 leaves 020 under this mask and is blamed on the group; 0777 leaves 022 and is blamed
  // on others.
  if (rule == FolderRule::kOwnClosedToWrites && (info.st_mode & 022) != 0) {
    return path + " is writable by " + ((info.st_mode & 002) != 0 ? "others" : "its group") + " (mode " +
           modeText(info) + "): close it to writes (chmod go-w)";
  }
  if (rule == FolderRule::kOwnerOnly && (info.st_mode & 077) != 0) {
    return path + " is open to its group or others (mode " + modeText(info) + "): make it owner-only (chmod 700)";
  }
  return "";
}

std::string folderEntryRefusal(int parent, const std::string& name, const std::string& shown, int error,
                               FolderRule rule) {
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // errno here is fstatat's and only picks the wording; the reason printed is the caller's
    // error.
    return shown + (errno == ENOENT ? " cannot be made: " : ": ") + std::strerror(error);
  }
  if (std::string broken = brokenFolderRule(shown, info, rule); !broken.empty()) return broken;
  return shown + ": " + std::strerror(error);
}

namespace {

// The walk of privateDirectoryRefusal, its last component judged by `finalRule`.
std::string refusalOnTheWay(const std::string& location, FolderRule finalRule) {
  const std::string path = lexicallyNormalPath(location);
  if (path.empty() || path[0] != '/') return "";
  PathWalkStart start;
  if (startPathWalk(path, start) != 0) return "";
  struct stat info {};
  // With no components left below the start, the start is itself the last folder and is judged
  // through its open descriptor.
  if (start.below.empty()) {
    if (start.at == "/" || ::fstat(start.folder.get(), &info) != 0) return "";
    return brokenFolderRule(start.at, info, finalRule);
  }
  // parent only borrows a descriptor, first start.folder's and later current's, so its owner must
  // stay open for the lookups made through it.
  int parent = start.folder.get();
  UniqueFd current;
  for (std::size_t i = 0; i < start.below.size(); ++i) {
    const std::string& name = start.below[i];
    const std::string shown = walkedPath(start, i + 1);
    const bool final = i + 1 == start.below.size();
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return "";
    // With three components and ownFrom 1, the first gets kOwnerOrRoot, the second
    // kOwnClosedToWrites and the third finalRule, which takes precedence even at or past ownFrom.
    const FolderRule rule = final                ? finalRule
                            : i >= start.ownFrom ? FolderRule::kOwnClosedToWrites
                                                 : FolderRule::kOwnerOrRoot;
    if (std::string broken = brokenFolderRule(shown, info, rule); !broken.empty()) return broken;
    if (final) return "";
    // O_PATH needs no read permission on the folder itself, and O_NOFOLLOW with O_DIRECTORY stops
    // the walk if a link replaced it after the check above.
    UniqueFd next(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return "";
    current = std::move(next);
    parent = current.get();
  }
  return "";
}

}  // namespace

std::string privateDirectoryRefusal(const std::string& path) {
  return refusalOnTheWay(path, FolderRule::kOwnerOnly);
}

std::string ownFolderRefusal(const std::string& path) {
  return refusalOnTheWay(path, FolderRule::kOwnClosedToWrites);
}

// Permission bits are not judged here; privateFileRefusal tests them afterwards.
std::string brokenPrivateFileRule(const std::string& path, const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return path + " is a link: put the file itself in its place";
  if (!S_ISREG(info.st_mode)) return path + " is not a regular file: move it aside";
  const uid_t self = ::geteuid();
  if (info.st_uid != self) {
    return path + " is owned by uid " + std::to_string(info.st_uid) + ", not by you (uid " +
           std::to_string(self) + "): make it yours (chown) or move it aside";
  }
  if (info.st_nlink > 1) {
    return path + " has " + std::to_string(info.st_nlink) + " links: keep one (remove the others)";
  }
  return "";
}

std::string privateFileRefusal(const std::string& path, int error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (std::string broken = brokenPrivateFileRule(path, info); !broken.empty()) return broken;
    if ((info.st_mode & 077) != 0) {
      return path + " is open to its group or others (mode " + modeText(info) + "): make it owner-only (chmod 600)";
    }
  }
  // Reached when lstat failed or what stands there breaks no rule, so the caller's error is the
  // only reason left to give.
  if (error != 0) return path + ": " + std::strerror(error);
  return path + " cannot be used";
}

std::string privateDirectoryFailure(const std::string& location, std::error_code error) {
  // Asked first because a broken rule names the very folder at fault, which may lie above
  // location, while the fallback below can name only the whole path.
  if (std::string refusal = privateDirectoryRefusal(location); !refusal.empty()) return refusal;
  const std::string path = lexicallyNormalPath(location);
  // The walk answers "" for a path that is not absolute, so that case is told here, with location
  // spelled as the caller gave it.
  if (error.value() == EINVAL && (path.empty() || path[0] != '/')) {
    return location + " is not an absolute path";
  }
  struct stat info {};
  const bool missing = ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
  return path + (missing ? " cannot be made: " : ": ") + error.message();
}

}  // namespace orvanel
