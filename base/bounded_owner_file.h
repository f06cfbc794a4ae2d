// One bounded read of a small file a caller names: a file of the user's own that must not
// be reached through a link, must not be a FIFO or device, and must not be larger than the
// caller allows.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace orvanel {

// The bytes of the file at `path`, opened read-only without following a link in its last
// component, without blocking (a FIFO is refused at once, never waited on) and closed on
// exec. It must be a regular file of the effective user holding at most `maximumBytes`;
// exactly the size its status reported is read, retrying interrupted reads.
//
// Fails with an errno value: the open's own (EIO when it has none), EACCES for a file that
// fails the checks, EIO for a failed or short read.
Result<std::string, int> readReliabilityFile(const std::string& path, std::size_t maximumBytes);

}  // namespace orvanel
