// Words for a folder the programs refuse to keep private files in: which folder, the rule
// it breaks and what the user can do about it, so that a refusal never ends at an errno.
#pragma once

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace orvanel {

// What a folder on the way to private files must be. Every rule asks for a real directory
// (no link) first.
enum class FolderRule {
  kAny,                // any owner and mode (on the system's part of a path)
  kOwnerOrRoot,        // the effective user's or root's (on the way to an owner-only folder)
  kOwn,                // the effective user's, whatever its mode
  kOwnClosedToWrites,  // the effective user's, not writable by group or others (inside the
                       // programs' own folders)
  kOwnerOnly,          // the effective user's, no permission bit for group or others (the
                       // folder that holds the private files)
};

// The rule `info` (an lstat of `path`) breaks, with what to do, or "" when it keeps it:
// "PATH is a link: put a real folder in its place", "PATH is not a folder: move it aside",
// "PATH is owned by uid N, not by you (uid M): make it yours (chown) or move it aside",
// "PATH is writable by others (mode 0777): close it to writes (chmod go-w)" ("by its group"
// for group write only) or "PATH is open to its group or others (mode 0750): make it
// owner-only (chmod 700)".
std::string brokenFolderRule(const std::string& path, const struct stat& info, FolderRule rule);

// Walks `path` as ensurePrivateDirectory walks it (base/private_directory.h), changing
// nothing, and answers brokenFolderRule for the first folder that breaks its rule: the
// system's part of the path as it is, below it each component a real directory of the
// effective user or root, inside the programs' own folders closed to writes by others, the
// last owner-only. "" when none breaks a rule (a folder is missing, or cannot be examined).
std::string privateDirectoryRefusal(const std::string& path);

// As privateDirectoryRefusal for a folder the stores keep their folders in (the programs'
// own top folders: the data and the log folder): the last component must be the
// effective user's and closed to writes by group and others, not owner-only.
std::string ownFolderRefusal(const std::string& path);

// The rule a private file's lstat `info` breaks, with what to do, or "" when it keeps it:
// "PATH is a link: put the file itself in its place", "PATH is not a regular file: move
// it aside", "PATH is owned by uid N, not by you (uid M): make it yours (chown) or move it
// aside", "PATH has N links: keep one (remove the others)".
std::string brokenPrivateFileRule(const std::string& path, const struct stat& info);

// Why ensurePrivateDirectory(path) failed with `error`, naming the folder: its
// privateDirectoryRefusal, else "PATH is not an absolute path" for EINVAL, else "PATH: "
// and the error's text ("cannot be made" before it when the folder is missing).
std::string privateDirectoryFailure(const std::string& path, std::error_code error);

}  // namespace orvanel
