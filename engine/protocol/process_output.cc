// Writes straight to the descriptors: the front prints at most one answer and exits.
#include "engine/protocol/process_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orvanel::engine {
namespace {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // Nobody is left to tell: the reader has gone.
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void writeStandardOutput(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); }
void writeStandardError(std::string_view bytes) { writeAll(STDERR_FILENO, bytes); }

void exitProcess(int status) {
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace orvanel::engine
