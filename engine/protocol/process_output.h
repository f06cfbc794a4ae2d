// Unbuffered writes to the standard streams, so that nothing written is ever lost in a
// buffer. The engine's main writes each command's outcome with them.
#pragma once

#include <string_view>

namespace orvanel::engine {

// Writes all bytes, retrying short writes and EINTR; errors (a closed pipe) are ignored.
void writeStandardOutput(std::string_view bytes);
void writeStandardError(std::string_view bytes);

}  // namespace orvanel::engine
