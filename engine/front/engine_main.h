// The engine's entry: routes the command line and prints exactly one answer.
#pragma once

#include "base/environment.h"
#include "engine/front/argument_readers.h"

namespace orvanel::engine {

// Runs one command (`arguments` without the program name) and returns its exit status;
// some routes end the process themselves. Every word is repaired to valid UTF-8 first.
int engineMain(Words arguments, const Environment& environment);

}  // namespace orvanel::engine
