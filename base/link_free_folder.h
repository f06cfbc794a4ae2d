// The folder of a path a caller names, opened the way every writer of such a path opens
// it: the system's part of the path (down to the user's home or an XDG folder the user
// named, base/path_walk.h) as the kernel resolves it, and every folder below it on its own,
// never through a link, so that a link another user planted in a shared folder cannot
// lead a write into a folder the caller did not name.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace orvanel {

// Why a folder on the way was refused: the component, the errno of its refusal (ELOOP
// for a link, ENOTDIR for anything else but a folder) and "NAME (errno N): WHY", WHY naming the
// path, the rule and what to do ("/shared/dir is a link: put a real folder in its place"), or the
// error's own text.
struct LinkFreeFolderError {
  int error = 0;
  std::string message;
};

// The refusal a write into the folder `folder` (absolute) would meet on the part of it that
// exists: every existing component below the system's part must be a real folder.
// Creates and changes nothing; a missing component ends the check, as the write would
// make it. Nothing when the way is clear.
std::optional<LinkFreeFolderError> linkOnTheWayTo(const std::string& folder);

// Opens the folder `folder` (absolute) by that walk: for listing and flushing when it may
// be read, else only as a place to create and rename in. With `makeMissing`, a missing
// folder is made with mode 0700 and then opened as any other (folders made before a
// failure stay). Fails with the refusal of a folder on the way, EINVAL for a relative
// path, or the failed call's errno ("mkdir /p: ...").
Result<UniqueFd, LinkFreeFolderError> openLinkFreeFolder(const std::string& folder,
                                                         bool makeMissing);

}  // namespace orvanel
