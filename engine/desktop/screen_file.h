// Writing a screenshot file privately.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvanel::engine {

// The absolute, lexically standardized form of a path ("." removed, ".." resolved, no
// link resolution); a relative path is taken against the process's current directory.
std::string absoluteStandardPath(const std::string& path);

// Creates the missing folders above `path` with mode 0700 (existing ones stay as they are
// and created ones stay after a failure), then replaces `path` with the bytes through a
// staged write: a private (0600) temporary file beside it, fsync, rename over the path,
// fsync of the folder. The error is "<what> <path>: <the system's error text>".
Result<bool> writePrivateFileReplacing(const std::string& path, std::string_view bytes);

}  // namespace orvanel::engine
