// Owner-only directories: folders that belong to the current user alone, made before
// anything private is put into them.
#pragma once

#include <string>
#include <system_error>

// The path text helpers come with the folders: their callers normalise and compare the
// paths they hand in.
#include "base/path_text.h"
#include "base/unique_fd.h"

namespace orvanel {

// Makes sure that `path` is a real directory owned by the effective user with no group
// or other permission bits, creating missing folders (mode 0700) on the way and setting
// the final folder's mode to exactly 0700.
//
// The part of the path that is the system's (down to the user's home or an XDG folder the
// user named, base/path_walk.h) is taken as it is, links and all; below it the walk never
// follows a symbolic link.
//
// Returns an empty error_code on success. Errors are errno values (generic_category):
// EINVAL for a path that is not absolute; EACCES for a component below the system's part
// that is not a directory (a symbolic link included), an intermediate folder owned by
// someone other than root or the effective user, one inside the program's own folders
// that is not the user's or is writable by group or others, or a final folder owned by
// another user or open to group or others (left unchanged); otherwise the failing call's
// own error (EROFS when a folder must be made or its mode changed on a read-only file
// system; a final folder of mode 0700 needs no change). Folders created before a failure
// are left in place.
std::error_code ensurePrivateDirectory(const std::string& path);

// The checks of ensurePrivateDirectory without creating or changing anything: every
// component below the system's part a real directory owned by root or the effective user,
// the last one the user's with no group or other permission bits. The same errors, ENOENT
// for a missing folder.
std::error_code checkPrivateDirectory(const std::string& path);


// Makes sure that `root` + "/" + `relative` is a real directory owned by the effective user
// with mode exactly 0700. `root` is opened as given (it may be reached through links, as a
// home folder may be); below it the walk never follows a link. Missing components are
// created with mode 0700. Unlike ensurePrivateDirectory, a final folder with group or
// other bits is repaired to 0700 through its descriptor instead of refused.
//
// Returns an empty error_code on success. EINVAL when `root` is not absolute or `relative`
// is absolute or climbs with ".."; EACCES for a component that is a link or not a
// directory, or a final folder owned by another user; otherwise the failing call's error.
std::error_code ensureOwnerOnlyDirectoryBelow(const std::string& root, const std::string& relative);

// As ensureOwnerOnlyDirectoryBelow, and on success also stores in `folder` the final
// folder's descriptor (O_RDONLY | O_DIRECTORY, close-on-exec), through which the caller
// can create, rename and remove entries without walking the path again. On failure
// `folder` is left invalid.
std::error_code openOwnerOnlyDirectoryBelow(const std::string& root, const std::string& relative,
                                            UniqueFd& folder);

}  // namespace orvanel
