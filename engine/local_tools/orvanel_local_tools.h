// OrvanelLocalTools: the entry of the local-tool namespaces (code, docs, git, map, usage,
// library, fetch, tools, vault).
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/front/argument_readers.h"

namespace orvanel::engine {

// The protocol name of every local-tool document.
inline constexpr std::string_view kLocalToolsProtocol = "orvanel.local-tools.v1";

class OrvanelLocalTools {
 public:
  // The namespace's one-line command summary; empty for an unknown word.
  static std::string help(std::string_view name);

  // The nine component objects {"name", "mode", "available"} in their fixed order. The
  // "git" component is available when /usr/bin/git is an executable regular file,
  // probed on each call.
  static Json components();

  // Runs one local-tool command and ends the process: the result on standard output with
  // status 0, or the tool's error document (pretty JSON) on standard error with status 2.
  // `arguments` are the words after the namespace word.
  [[noreturn]] static void dispatch(std::string_view name, const Words& arguments);

  // The local-tools error document.
  static Json errorDocument(std::string_view code, std::string_view message);
};

}  // namespace orvanel::engine
