// The git namespace: a fixed, read-only set of git queries over the repository of the
// working folder, run as /usr/bin/git through BoundedProcess with a hardened command line.
#pragma once

#include <optional>
#include <string_view>

#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/local_tools_context.h"
#include "engine/protocol/command_outcome.h"

namespace orvanel::engine {

// The complete git argument vector (without the program name) for one git command, or
// the error that refuses it: "missing_command", "unsafe_git_option",
// "source_owned_command_unimplemented", "missing_query" or "usage". Pure: runs nothing.
ToolResult<Words> gitArguments(const Words& arguments);

// True when the system's git, the only one this namespace runs, is an executable file.
bool systemGitIsExecutable();

// The filter drivers that a listing of configuration names (git config --null
// --name-only output: names ended by NUL or line feed) defines: the <name> of every
// "filter.<name>.<key>", each once, in order of first appearance. Nothing when a name
// holds "=", which no "-c" option can name: such a driver cannot be switched off.
std::optional<Words> filterDriverNames(std::string_view configNames);

// The options that switch every named filter driver off for one git run: for each,
// "-c filter.<name>.clean=", "-c filter.<name>.smudge=", "-c filter.<name>.process=" and
// "-c filter.<name>.required=false". An empty command is no command to git, and a driver
// not required lets git use the content as it is stored.
Words filterDriverBlanking(const Words& names);

// Runs one git command and returns what to print. The repository's configuration is not
// trusted: before the command, a bounded "git config" run (which starts no helper) lists
// the filter drivers it defines, and the command runs with all of them switched off
// (filterDriverBlanking after the five fixed arguments), so that git starts no program the
// repository names; the listing and the command share the time limit. A repository whose
// configuration cannot be read ("the repository's configuration could not be read: " and
// git's first line of error) or that names a driver no option can switch off ("the
// repository configures a filter driver that cannot be switched off") is refused with
// "unsafe_git_repository". Otherwise the answer is git's own output, error stream and exit
// status on success; the error envelope for standard error with status 2 for a refused
// command, a launch failure ("git_launch_failed"), the time limit ("git_timeout",
// ORVANEL_GIT_TIMEOUT_MS, 10,000 ms, min 50) or the output cap ("git_output_too_large",
// ORVANEL_GIT_MAX_OUTPUT_BYTES, 8 MiB, min 64). Standard output stays empty on errors.
CommandOutcome runGit(const Words& arguments, const LocalToolsContext& context);

}  // namespace orvanel::engine
