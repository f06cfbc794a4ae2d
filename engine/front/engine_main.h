// The engine's entry: routes the command line to exactly one answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/user_folders.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/command_outcome.h"

namespace orvanel::engine {

// Runs one command (`arguments` without the program name) with `environment`, the only
// environment the engine reads, and returns its outcome for main to write. Every word is
// repaired to valid UTF-8 first. Some commands write as they run (the service's banner, the
// knowledge commands, the local tools); their outcome then holds only the status.
// `loadLibraries`, when given, is called before the service starts serving (a long-running
// process loads the libraries it binds on first use at once: loadLibrariesOnDemand); a
// failure it names ends the start with "serve_failed".
// `folders` are the engine's, resolved once by main (base/user_folders.h); every store of the
// run, the service socket's default place among them, lies in them.
CommandOutcome engineMain(
    Words arguments, const Environment& environment, const ProgramFolders& folders,
    const std::function<std::optional<std::string>()>& loadLibraries = nullptr);

}  // namespace orvanel::engine
