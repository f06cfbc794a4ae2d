// Unbuffered writes to the standard streams and the one way the engine's front ends the
// process, so that nothing written is ever lost in a buffer.
#pragma once

#include <string_view>

namespace orvanel::engine {

// Writes all bytes, retrying short writes and EINTR; errors (a closed pipe) are ignored.
void writeStandardOutput(std::string_view bytes);
void writeStandardError(std::string_view bytes);

[[noreturn]] void exitProcess(int status);

}  // namespace orvanel::engine
