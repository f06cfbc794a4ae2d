// OrvanelCommandSurface: routing of the engine's first word to help, the system summary,
// the knowledge and local-tool namespaces, and the computer, browser and chat aliases.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/user_folders.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/command_outcome.h"

namespace orvanel::engine {

class OrvanelCommandSurface {
 public:
  // Nothing when the first word is none of "system", the knowledge namespaces or the
  // local-tool namespaces; otherwise runs that command and answers its outcome. A command
  // that writes a file its caller names (fetch with --output, sync keygen, sync export,
  // sessions translate with --output) gets the audit records of a mutation around it, and
  // the knowledge commands never write one of enginePrivatePaths. `clock` times and dates
  // the command and its audit records. `folders` are the engine's, resolved where it started.
  static std::optional<CommandOutcome> dispatchToolIfRequested(const Words& arguments,
                                                               const Environment& environment,
                                                               const ProgramFolders& folders,
                                                               Clock& clock);

  // The arguments with a leading "computer", "browser" or "chat" resolved to a direct
  // verb (a browser or chat word through the namespace words of the operation rows), or
  // the command's whole outcome: a help text (status 0) or a namespace failure (status 2).
  static std::variant<Words, CommandOutcome> normalizedComputerArguments(const Words& arguments);

  // The system summary (pretty JSON and a line feed) for standard output, status 0.
  static CommandOutcome systemSummaryOutcome();

  // "Orvanel NAME", an empty line, the summary and a line feed for standard output.
  static std::string componentHelp(std::string_view name, std::string_view summary);

  // The namespace failure {"ok": false, "protocol", "error", "remote": false} and a line
  // feed for standard error, status 2.
  static CommandOutcome failure(std::string_view code, std::string_view message);

  // The system summary document.
  static Json systemSummary();
};

}  // namespace orvanel::engine
