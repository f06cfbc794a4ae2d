// The one rule by which every store reaches its folder. The path down to the user's home,
// and down to an XDG folder the user named, is the system's: it is resolved by the kernel
// in one open with search permission only, links and all. Below it each component is
// opened on its own without following a link, and inside the program's own folders each
// must also be the user's and closed to writes by group and others.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace orvanel {

// What a process trusts: lexically normal absolute paths.
struct PathTrust {
  std::vector<std::string> systemFolders;  // whose path from "/" is the system's
  std::vector<std::string> ownFolders;     // the program's own top folders
};

// Sets the trust every later walk of this process uses. Called once where the program
// starts, before any thread; without it nothing is the system's but "/" and nothing is
// the program's own, so a walk goes from "/" through every component.
void setPathTrust(PathTrust trust);

// True when the lexically normal absolute `path` is one of the system folders of the trust
// or a folder above one: the part of a path a walk takes as it is, links followed.
bool isOnSystemPath(const std::string& path);

// The start of a walk down an absolute path.
struct PathWalkStart {
  UniqueFd folder;                 // the folder the walk starts from (O_PATH | O_DIRECTORY)
  std::string at;                  // its path
  std::string resolved;            // its path as the kernel reached it, links resolved
  std::vector<std::string> below;  // the components of the path below it, in order
  std::size_t ownFrom = 0;         // index in `below` of the first component inside the
                                   // program's own folders; below.size() when there is none
};

// Opens the deepest system folder that the lexically normalised `path` is on or below and
// that opens as a directory (links followed, search permission only), else "/", and
// resolves its path once. Returns 0, or the errno of a failed open of "/" (EINVAL for a
// path that is not absolute).
int startPathWalk(const std::string& path, PathWalkStart& start);

// Opens the folder `name` of `parent` for a walk: search permission only, never through a
// link. With `own`, the folder must belong to the effective user and give no write
// permission to group or others. Returns 0 with the folder in `next`, or an errno:
// ENOTDIR for a link or anything but a directory, EACCES for an own folder that fails its
// check, otherwise the failed open's own.
int stepIntoFolder(int parent, const std::string& name, bool own, UniqueFd& next);

// The path a walk reached: `start.resolved` followed by the first `count` components of
// `start.below`.
std::string walkedPath(const PathWalkStart& start, std::size_t count);

// True for a folder status that may stand inside the program's own folders: the
// effective user's, with no write bit for group or others.
bool ownFolderStatusSafe(const struct stat& info);

}  // namespace orvanel
