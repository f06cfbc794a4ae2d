// One bounded read of a small local file a browser operation is pointed at (a plug-in).
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace orvanel::engine {

// The bytes of the file at `path`, opened without following a link in its last component
// and without blocking (a FIFO is refused, never waited on). It must be a regular file of
// the effective user holding at most `maximumBytes`, read whole in one call. Fails with the
// system error number of the open, EACCES for a file that fails the checks, or EIO for a
// short read.
Result<std::string, int> readBoundedBrowserFile(const std::string& path, std::size_t maximumBytes);

}  // namespace orvanel::engine
