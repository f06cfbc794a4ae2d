// The local tools' front: component catalogue, help summaries, envelopes and routing.
#include "engine/local_tools/orvanel_local_tools.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>

#include "base/json_writer.h"
#include "engine/local_tools/local_tool.h"
#include "engine/usage/usage_presentation.h"

namespace orvanel::engine {

std::string OrvanelLocalTools::help(std::string_view name) {
  const LocalTool* tool = findLocalTool(name);
  return tool != nullptr ? std::string(tool->summary) : std::string();
}

Json OrvanelLocalTools::components() {
  Json list = Json::array();
  for (const LocalTool& tool : localTools()) {
    // A tool without an `available` probe counts as available. The null test must come first,
    // since there is then nothing to call.
    const bool available = tool.available == nullptr || tool.available();
    list.push_back(Json{{"name", std::string(tool.name)},
                        {"mode", std::string(tool.mode)},
                        {"available", available}});
  }
  return list;
}

// Works on its own copy, so a caller that passes an lvalue keeps its document unchanged. The four
// keys are written last and win over equal keys set by the tool.
Json OrvanelLocalTools::ok(Json document) {
  document["ok"] = true;
  document["protocol"] = std::string(kLocalToolsProtocol);
  document["source_owned"] = true;
  document["remote"] = false;
  return document;
}

CommandOutcome OrvanelLocalTools::failure(const LocalToolError& error) {
  CommandOutcome outcome;
  outcome.status = 2;
  if (const Result<std::string> text = writeJson(error.payload(), JsonStyle::kPretty)) {
    outcome.standardError = text.value() + "\n";
  }
  return outcome;
}

ToolResult<Json> OrvanelLocalTools::route(std::string_view name, const Words& arguments,
                                          const LocalToolsContext& context) {
  const LocalTool* tool = findLocalTool(name);
  if (tool == nullptr) {
    return LocalToolError{"unknown_component", "unknown Orvanel component: " + std::string(name)};
  }
  // Reached when a caller asks `route` directly for a tool that has no `run`. `dispatch` hands a
  // tool with `runProgram` its arguments before it gets here, so this test also keeps a null `run`
  // from being called.
  if (tool->run == nullptr) {
    return LocalToolError{"local_tool_failed", "the " + std::string(name) +
                                                   " component answers through runGit"};
  }
  return tool->run(arguments, context);
}

bool OrvanelLocalTools::printsUsageTable(std::string_view name, const Words& arguments,
                                         bool standardOutputIsTerminal) {
  static constexpr std::array<std::string_view, 7> kTableOperations = {
      "daily", "hourly", "monthly", "totals", "sessions", "models", "prices"};
  if (name != "usage") return false;
  bool json = false;
  bool table = false;
  // The flags count at any position, but the operation is read from the first word alone. `daily
  // --table` prints a table even into a pipe, `daily --json --table` prints JSON because "--json"
  // wins, and `--table daily` prints JSON because its first word is no table operation.
  for (const std::string& argument : arguments) {
    json = json || argument == "--json";
    table = table || argument == "--table";
  }
  const std::string first = arguments.empty() ? std::string() : arguments[0];
  return !json && (table || standardOutputIsTerminal) &&
         std::find(kTableOperations.begin(), kTableOperations.end(), first) !=
             kTableOperations.end();
}

CommandOutcome OrvanelLocalTools::dispatch(std::string_view name, const Words& arguments,
                                           const Environment& environment,
                                           const ProgramFolders& folders, const Clock& clock) {
  // A starting value only: the checks after the try block see either what `route` answered or the
  // error built from a caught exception.
  ToolResult<Json> result = LocalToolError{"local_tool_failed", "no answer"};
  try {
    const LocalToolsContext context = LocalToolsContext::ofProcess(environment, folders, clock);
    const LocalTool* tool = findLocalTool(name);
    // Returns at once, because such a tool delivers a finished outcome with its own streams and
    // status. Neither the JSON writer nor the table choice below may touch it.
    if (tool != nullptr && tool->runProgram != nullptr) return tool->runProgram(arguments, context);
    result = route(name, arguments, context);
  } catch (const std::exception& thrown) {
    // A failure from a library (memory, ICU, JSON) ends the command like any other error.
    result = LocalToolError{"local_tool_failed", thrown.what()};
  }
  // Errors leave before the table choice, since `result.value()` holds a document only on success.
  if (!result) return failure(result.error());
  if (printsUsageTable(name, arguments, ::isatty(STDOUT_FILENO) == 1)) {
    return CommandOutcome{UsagePresentation::table(result.value()), "", 0};
  }
  const Result<std::string> text = writeJson(result.value(), JsonStyle::kPretty);
  // A document that cannot be written as JSON still ends in the error envelope with status 2, not
  // in empty output with status 0.
  if (!text) return failure({"local_tool_failed", text.error()});
  return CommandOutcome{text.value() + "\n", "", 0};
}

}  // namespace orvanel::engine
