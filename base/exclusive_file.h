// New files that a caller names: written whole or not at all, never over something that
// is already there and never through a link at the last component.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvanel {

// Why a new file could not be made: the errno value and "context: text" for it (EEXIST
// when something, a link included, is already at the path; EINVAL for a relative path).
struct FileCreateError {
  int error = 0;
  std::string message;
};

// Creates the file `path` (absolute) holding `bytes`, with mode 0600. Its folder is opened
// as openLinkFreeFolder opens it (base/link_free_folder.h): below the system's part of the
// path no link is followed, and a link or anything but a folder on the way fails with that
// refusal's errno and words. Missing folders above it are made with mode 0700; existing
// ones stay as they are, and folders made before a failure stay too. The bytes go to a staged owner-only file in the same folder,
// which is synced, read back and compared (a mismatch fails with EIO), and then published
// under `path` only if nothing is there yet (an exclusive rename, or a link where the file
// system has no exclusive rename); the folder is synced afterwards. On failure the staged file is removed and whatever was at `path`
// is left exactly as it was. Writers in one folder hold an flock on it in turn, and each
// removes the staged copies of its `path` that a writer stopped before publishing left.
Status<FileCreateError> createFileExclusively(const std::string& path, std::string_view bytes);

}  // namespace orvanel
