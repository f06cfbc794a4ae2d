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
// "PATH is a link: put a real folder in its place" (on the system's part of a path, where
// links are followed, a link to nothing is "PATH is a link to TARGET, which does not exist:
// make that folder, or point the link at one that exists"), "PATH is not a folder: move it aside",
// "PATH is owned by uid N, not by you (uid M): make it yours (chown) or move it aside",
// "PATH is writable by others (mode 0777): close it to writes (chmod go-w)" ("by its group"
// for group write only) or "PATH is open to its group or others (mode 0750): make it
// owner-only (chmod 700)".
std::string brokenFolderRule(const std::string& path, const struct stat& info, FolderRule rule);

// Why the folder `name` of the open folder `parent` (shown as `shown`) was refused with
// `error`: the brokenFolderRule of what stands there, else "SHOWN: " and the error's text
// ("SHOWN cannot be made: " when nothing stands there).
std::string folderEntryRefusal(int parent, const std::string& name, const std::string& shown, int error,
                               FolderRule rule);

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

// Why the private file at `path` was refused (`error` the errno of the step that failed,
// or 0 when it was found wrong): brokenPrivateFileRule of what stands there, else "PATH is
// open to its group or others (mode 0644): make it owner-only (chmod 600)", else "PATH: "
// and the error's text, else "PATH cannot be used".
std::string privateFileRefusal(const std::string& path, int error);

// Why ensurePrivateDirectory(path) failed with `error`, naming the folder: its
// privateDirectoryRefusal, else "PATH is not an absolute path" for EINVAL, else "PATH: "
// and the error's text ("cannot be made" before it when the folder is missing).
std::string privateDirectoryFailure(const std::string& path, std::error_code error);

}  // namespace orvanel
