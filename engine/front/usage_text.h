// The engine's usage text, written to standard error for every malformed command.
#pragma once

#include <string_view>

namespace orvanel::engine {

// The 75 lines, each ending with a line feed.
std::string_view usageText();

// Writes the usage text to standard error and ends the process with `exitCode`.
[[noreturn]] void usage(int exitCode);

}  // namespace orvanel::engine
