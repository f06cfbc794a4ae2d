// Reaching a folder of the user's own below a root without following a link: the older
// layout's folders are carried over only when every step to them is the user's.
#pragma once

#include <string>

#include "base/unique_fd.h"

namespace orvanel {

// What a walk found.
enum class OwnFolderState {
  kOwn,      // every component a real directory owned by the effective user
  kMissing,  // a component does not exist
  kNotOwn,   // a component is a link, not a directory, or another user's
  kFailed,   // a component could not be opened or examined for another reason
};

struct OwnFolder {
  OwnFolderState state = OwnFolderState::kMissing;
  UniqueFd folder;    // kOwn: the folder (O_RDONLY | O_DIRECTORY, close-on-exec)
  std::string at;     // otherwise: the path of the component that stopped the walk
  std::string why;    // kNotOwn: "a link", "not a folder" or "another user's";
                      // kFailed: the system's text of the error
  int error = 0;      // kFailed: the errno value
};

// Opens the entry `name` of the open folder `parent` (shown as `shown`) when it is a real
// directory of the effective user: opened with O_NOFOLLOW, the owner read from the opened
// descriptor, so that what is judged is what is used.
OwnFolder openOwnFolderAt(int parent, const std::string& name, const std::string& shown);

// Opens `root` as given (it may be reached through links, as a home folder may be), then
// each component of `relative` with openOwnFolderAt. An empty `relative` gives the root
// itself, whoever owns it. A root that does not exist is kMissing.
OwnFolder openOwnFolderBelow(const std::string& root, const std::string& relative);

// Removes the empty folders `relative` names below `root` from the innermost up, never
// through a link and only the user's own: the folders below that are already gone are
// passed over, and the first that is not empty, not the user's own or kept by its
// permissions stops it. `root` itself is never removed. Returns false when a folder could
// not be examined or removed for a passing reason (an I/O error, say), so that the caller
// can try again later.
bool removeEmptyOwnFolders(const std::string& root, const std::string& relative);

}  // namespace orvanel
