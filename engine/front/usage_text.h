// The engine's usage text, written to standard error for every malformed command.
#pragma once

#include <string_view>

#include "engine/protocol/command_outcome.h"

namespace orvanel::engine {

// The 75 lines, each ending with a line feed.
std::string_view usageText();

// The usage text for standard error, with `status`.
CommandOutcome usage(int status);

}  // namespace orvanel::engine
