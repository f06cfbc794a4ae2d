// The engine's usage text, written to standard error for every malformed command.
#pragma once

#include <string>
#include <string_view>

#include "engine/protocol/command_outcome.h"

namespace orvanel::engine {

// The 75 lines, each ending with a line feed.
std::string_view usageText();

// The usage text for standard error, with `status`.
CommandOutcome usage(int status);

// The synopsis line of the usage text that gives `verb` ("orvanel notify BODY [--title TITLE]
// [--dry-run] | say TEXT ..."), without its indentation and line feed; empty for a word
// that no line gives.
std::string verbUsage(std::string_view verb);

}  // namespace orvanel::engine
