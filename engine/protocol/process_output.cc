// Writes straight to the descriptors: the front prints at most one answer.
#include "engine/protocol/process_output.h"

#include <unistd.h>

#include "base/write_all.h"

namespace orvanel::engine {

// Errors are ignored on purpose: nobody is left to tell when the reader has gone.
void writeStandardOutput(std::string_view bytes) { (void)orvanel::writeAll(STDOUT_FILENO, bytes); }
void writeStandardError(std::string_view bytes) { (void)orvanel::writeAll(STDERR_FILENO, bytes); }

}  // namespace orvanel::engine
