// The git namespace: a fixed, read-only set of git queries over the repository of the
// working folder, run as /usr/bin/git through BoundedProcess with a hardened command line.
#pragma once

#include "engine/protocol/argument_readers.h"
#include "engine/local_tools/local_tool_error.h"
#include "engine/local_tools/local_tools_context.h"
#include "engine/protocol/command_outcome.h"

namespace orvanel::engine {

// The complete git argument vector (without the program name) for one git command, or
// the error that refuses it: "missing_command", "unsafe_git_option",
// "source_owned_command_unimplemented", "missing_query" or "usage". Pure: runs nothing.
ToolResult<Words> gitArguments(const Words& arguments);

// Runs one git command and returns what to print: git's own output, error stream and exit
// status on success; the error envelope for standard error with status 2 for a refused
// command, a launch failure ("git_launch_failed"), the time limit ("git_timeout",
// ORVANEL_GIT_TIMEOUT_MS, 10,000 ms, min 50) or the output cap ("git_output_too_large",
// ORVANEL_GIT_MAX_OUTPUT_BYTES, 8 MiB, min 64). Standard output stays empty on errors.
CommandOutcome runGit(const Words& arguments, const LocalToolsContext& context);

}  // namespace orvanel::engine
