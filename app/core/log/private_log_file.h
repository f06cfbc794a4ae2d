// Log files that hold user content: opened for appending only when they are the user's
// own regular files, never through a link and never blocking on a FIFO.
#pragma once

#include <string>

#include "base/unique_fd.h"

namespace orvanel::app {

inline constexpr char kAppLogPath[] = "/tmp/orvanel-corvantis-app.log";
inline constexpr char kServiceLogPath[] = "/tmp/orvanel-corvantis.log";

// Opens `path` write-only for appending, creating it with mode 0600 when missing. Returns
// an invalid descriptor when the path is a link, is not a regular file, belongs to
// another user or cannot be opened. Never truncates.
UniqueFd openPrivateLogFile(const std::string& path);

}  // namespace orvanel::app
