// LocalTool: one row of the local-tools table. A row names the namespace word, its help
// line, the mode the system summary reports, how it runs, and the option that names a
// file it writes for its caller. Adding a local tool is one row in local_tool_table.cc
// and one namespace file.
#pragma once

#include <span>
#include <string_view>

#include "base/json.h"
#include "engine/local_tools/local_tools_context.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/command_outcome.h"
#include "engine/protocol/local_tool_error.h"

namespace orvanel::engine {

// Answers a namespace's document, or its error; `arguments` are the words after the
// namespace word.
using LocalToolRun = ToolResult<Json> (*)(const Words& arguments, const LocalToolsContext& context);

// Runs a namespace whose answer is another program's own output and status.
using LocalProgramRun = CommandOutcome (*)(const Words& arguments,
                                           const LocalToolsContext& context);

struct LocalTool {
  std::string_view name;
  // The one-line command summary of its help.
  std::string_view summary;
  // Its "mode" in the system summary's component list.
  std::string_view mode = "source_owned";
  // Exactly one of the two runs is set.
  LocalToolRun run = nullptr;
  LocalProgramRun runProgram = nullptr;
  // Whether it can run on this machine, probed on each call; nothing: always.
  bool (*available)() = nullptr;
  // The option whose value is a file it writes by the caller-named-file rule (its run is
  // audited as a mutation when the option is given); empty: it writes none.
  std::string_view callerNamedOutput{};
};

// The nine rows in the system summary's fixed order.
std::span<const LocalTool> localTools();

// The row of a namespace word, or nullptr.
const LocalTool* findLocalTool(std::string_view name);

}  // namespace orvanel::engine
