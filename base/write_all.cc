// The one loop over write(2) and send(2).
#include "base/write_all.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orvanel {
namespace {

// Hands the unwritten rest of a buffer to a callable until nothing is left; writeAll and sendAll
// differ only in the system call they pass in.
template <typename Write>
std::error_code writeEverything(std::string_view bytes, Write write) {
  while (!bytes.empty()) {
    const ssize_t done = write(bytes);
    if (done < 0) {
      // Nothing was taken from the buffer, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    // Without this exit, a call that keeps returning 0 would loop forever.
    if (done == 0) return {EIO, std::generic_category()};
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return {};
}

}  // namespace

std::error_code writeAll(int fd, std::string_view bytes) {
  return writeEverything(
      bytes, [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

std::error_code sendAll(int fd, std::string_view bytes) {
  return writeEverything(bytes, [fd](std::string_view rest) {
    return ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  });
}

}  // namespace orvanel
