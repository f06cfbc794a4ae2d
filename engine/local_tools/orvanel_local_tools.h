// OrvanelLocalTools: the entry of the local-tool namespaces (code, docs, git, map, usage,
// library, fetch, tools, vault): routing, the two envelopes, help texts and the catalog.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/protocol/argument_readers.h"
#include "engine/local_tools/local_tool_error.h"
#include "engine/local_tools/local_tools_context.h"

namespace orvanel::engine {

class OrvanelLocalTools {
 public:
  // The namespace's one-line command summary; empty for an unknown word.
  static std::string help(std::string_view name);

  // The nine component objects {"name", "mode", "available"} in their fixed order. The
  // "git" component is available when /usr/bin/git is an executable regular file,
  // probed on each call.
  static Json components();

  // Runs one local-tool command of the running process and ends the process: the result
  // on standard output (pretty JSON, or git's own output for git) with status 0 (git's
  // status for git), or the error envelope on standard error with status 2 and nothing on
  // standard output. `arguments` are the words after the namespace word.
  [[noreturn]] static void dispatch(std::string_view name, const Words& arguments);

  // The routing step of dispatch: the namespace's result document or its error. A
  // namespace that is none of the nine answers "unknown_component". Git is not run here,
  // since it writes its own answer and ends the process (runGit); it answers an error.
  static ToolResult<Json> route(std::string_view name, const Words& arguments,
                                const LocalToolsContext& context);

  // The document with "ok" = true, "protocol", "source_owned" = true and "remote" = false
  // set, replacing values already there.
  static Json ok(Json document);

  // Writes the error's envelope (pretty JSON) to standard error and exits with status 2.
  [[noreturn]] static void fail(const LocalToolError& error);
};

}  // namespace orvanel::engine
