// Unbuffered writes to the standard streams, so that nothing written is ever lost in a
// buffer. The engine's main writes each command's outcome with them.
#pragma once

#include <string_view>

#include "engine/protocol/command_outcome.h"

namespace orvanel::engine {

// Writes all bytes, retrying short writes and EINTR; errors (a closed pipe) are ignored.
void writeStandardOutput(std::string_view bytes);
void writeStandardError(std::string_view bytes);

// Gives each of the descriptors 0, 1 and 2 that is closed a /dev/null open the wrong way
// round (standard input write-only, the others read-only), so that no file the command
// opens takes a standard stream's number: an answer then never lands in one of the
// command's own files, and the stream still fails as a closed one does (EBADF).
// Call it first in main, before anything opens a descriptor.
void holdClosedStandardDescriptors();

// Writes `outcome` to `outputFd` and `errorFd` and returns the status the process ends
// with. When its standard output cannot be written whole (a full disk, a closed or broken
// pipe, a closed descriptor, or an error reported as `outputFd` is closed after the
// answer), the answer is lost: the status is `outcome.unwrittenStatus` (or the outcome's
// own failure status when it already failed), and after the outcome's standard error one
// line naming the failure goes to `errorFd`. A broken pipe is reported, never a SIGPIPE.
int writeOutcome(const CommandOutcome& outcome, int outputFd, int errorFd);

}  // namespace orvanel::engine
