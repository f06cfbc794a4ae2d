// Writes straight to the descriptors: the front prints at most one answer.
#include "engine/protocol/process_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/write_all.h"

namespace orvanel::engine {

// Errors are ignored on purpose: nobody is left to tell when the reader has gone.
void writeStandardOutput(std::string_view bytes) { (void)orvanel::writeAll(STDOUT_FILENO, bytes); }
void writeStandardError(std::string_view bytes) { (void)orvanel::writeAll(STDERR_FILENO, bytes); }

void holdClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open(2) takes the lowest free number, which is this one: the lower ones are open. Held
    // the wrong way round, so it fails as the closed stream did (EBADF) and reads no input.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

int writeOutcome(const CommandOutcome& outcome, int outputFd, int errorFd) {
  // The process ends after this: a reader that has gone must cost an error we can name.
  ::signal(SIGPIPE, SIG_IGN);
  std::error_code failed = orvanel::writeAll(outputFd, outcome.standardOutput);
  // A file system that writes late (NFS, a full quota) reports the loss only at close.
  if (!failed && !outcome.standardOutput.empty() && ::close(outputFd) != 0 && errno != EINTR) {
    failed = std::error_code(errno, std::generic_category());
  }
  (void)orvanel::writeAll(errorFd, outcome.standardError);
  if (!failed) return outcome.status;
  (void)orvanel::writeAll(errorFd, "orvanel-engine: the answer could not be written to standard output: " +
                                       failed.message() + "\n");
  return outcome.status != 0 ? outcome.status : outcome.unwrittenStatus;
}

}  // namespace orvanel::engine
