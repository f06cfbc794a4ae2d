// The bytes of a regular file of bounded size, read without blocking on a FIFO or device.
#include "app/core/files/bounded_file.h"

#include "base/regular_file.h"

namespace orvanel::app {

std::optional<std::string> readBoundedFile(const std::string& path, std::size_t maxBytes) {
  Result<std::string> bytes = readRegularFile(path, maxBytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes.value());
}

}  // namespace orvanel::app
