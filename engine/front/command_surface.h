// OrvanelCommandSurface: routing of the engine's first word to help, the system summary,
// the knowledge and local-tool namespaces, and the computer, browser and chat aliases.
#pragma once

#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/json.h"
#include "engine/front/argument_readers.h"

namespace orvanel::engine {

class OrvanelCommandSurface {
 public:
  // Returns false when the first word is none of "system", the knowledge namespaces or
  // the local-tool namespaces; otherwise runs that command and ends the process.
  static bool dispatchToolIfRequested(const Words& arguments, const Environment& environment);

  // The arguments with a leading "computer", "browser" or "chat" resolved to a direct
  // verb. May end the process with a help text (status 0) or a namespace failure
  // (status 2).
  static Words normalizedComputerArguments(const Words& arguments);

  // Writes the system summary (pretty JSON) to standard output.
  static void printSystemSummary();

  // Writes "Orvanel NAME", an empty line and the summary to standard output.
  static void printComponentHelp(std::string_view name, std::string_view summary);

  // Writes the namespace failure {"ok": false, "protocol", "error", "remote": false} to
  // standard error and ends the process with status 2.
  [[noreturn]] static void fail(std::string_view code, std::string_view message);

  // The system summary document.
  static Json systemSummary();
};

}  // namespace orvanel::engine
