// Reading a whole file that must be a plain regular file of bounded size: a FIFO, a
// device or a folder at the path is refused without blocking, and a file larger than the
// limit is refused without reading more than the limit.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace orvanel {

enum class LastLink {
  kFollow,  // the path may end in a link (a file the user named on purpose)
  kRefuse,  // a link at the last component is refused (ELOOP)
};

// The bytes of the regular file at `path`, at most `maximumBytes` of them. The open never
// blocks (O_NONBLOCK) and its descriptor never leaks into a child (O_CLOEXEC). Errors are
// "<path>: <text>": the system's error text for a failed open or read, "not a regular
// file", or "larger than <maximumBytes> bytes" (also for a file that grows past the limit
// while it is read).
Result<std::string> readRegularFile(const std::string& path, std::uint64_t maximumBytes,
                                    LastLink last = LastLink::kFollow);

// The same checks and bounded read for a descriptor the caller opened (with O_NONBLOCK,
// so that a FIFO never stalled the open); `label` stands for the path in error texts.
Result<std::string> readOpenRegularFile(int fd, const std::string& label, std::uint64_t maximumBytes);

}  // namespace orvanel
