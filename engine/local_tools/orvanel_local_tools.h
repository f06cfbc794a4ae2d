// OrvanelLocalTools: the entry of the local-tool namespaces (code, docs, git, map, usage,
// library, fetch, tools, vault): routing, the two envelopes, help texts and the catalog.
#pragma once

#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/json.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/local_tools_context.h"
#include "engine/protocol/command_outcome.h"

namespace orvanel::engine {

class OrvanelLocalTools {
 public:
  // The namespace's one-line command summary; empty for an unknown word.
  static std::string help(std::string_view name);

  // The nine component objects {"name", "mode", "available"} in their fixed order. The
  // "git" component is available when /usr/bin/git is an executable regular file,
  // probed on each call.
  static Json components();

  // Runs one local-tool command in the running process's working folder with the given
  // environment and returns what to print: the result for standard output (pretty JSON, or
  // git's own output and error stream for git) with status 0 (git's status for git), or
  // the error envelope for standard error with status 2 and nothing for standard output.
  // `arguments` are the words after the namespace word; `folders` are the engine's, resolved
  // where it started; `clock` times and dates the command.
  static CommandOutcome dispatch(std::string_view name, const Words& arguments,
                                 const Environment& environment, const ProgramFolders& folders,
                                 const Clock& clock);

  // The routing step of dispatch: the namespace's result document or its error. A
  // namespace that is none of the nine answers "unknown_component". Git is not run here,
  // since its answer is git's own output (runGit); it answers an error.
  static ToolResult<Json> route(std::string_view name, const Words& arguments,
                                const LocalToolsContext& context);

  // Whether a usage answer is printed as the text table instead of JSON: a table operation
  // (daily, hourly, monthly, totals, sessions, models, prices) without "--json", with
  // "--table" or with standard output a terminal.
  static bool printsUsageTable(std::string_view name, const Words& arguments,
                               bool standardOutputIsTerminal);

  // The document with "ok" = true, "protocol", "source_owned" = true and "remote" = false
  // set, replacing values already there.
  static Json ok(Json document);

  // The error's envelope (pretty JSON and a newline) for standard error, with status 2.
  // When even the envelope cannot be written, nothing is printed and the status stays 2.
  static CommandOutcome failure(const LocalToolError& error);
};

}  // namespace orvanel::engine
