// Reading small configuration files whole, with a size limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orvanel::app {

inline constexpr std::size_t kMiB = 1024 * 1024;

// The whole content of the regular file at `path`, or nothing when it is missing,
// unreadable, not a regular file (a FIFO is never waited on) or larger than `maxBytes`.
std::optional<std::string> readBoundedFile(const std::string& path, std::size_t maxBytes);

}  // namespace orvanel::app
