// Git command lines and their bounded run.
#include "engine/local_tools/git_namespace.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/protocol/process_output.h"
#include "engine/local_tools/bounded_process.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/orvanel_local_tools.h"

namespace orvanel::engine {
namespace {

constexpr const char* kGitProgram = "/usr/bin/git";

// Options through which git could start helpers, take injected configuration or write
// files.
bool isRefusedOption(std::string_view argument) {
  static constexpr std::array<std::string_view, 6> kExact = {
      "-c", "--config-env", "--exec-path", "--ext-diff", "--textconv", "--output"};
  static constexpr std::array<std::string_view, 4> kPrefixes = {
      "-c=", "--config-env=", "--exec-path=", "--output="};
  if (std::find(kExact.begin(), kExact.end(), argument) != kExact.end()) return true;
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view prefix) {
    return argument.substr(0, prefix.size()) == prefix;
  });
}

Words rowFor(std::string_view word) {
  if (word == "status") return {"status", "--short", "--branch"};
  // "--list" keeps branch in its listing mode: git then refuses every renaming, copying,
  // deleting or upstream-changing option with a usage error, and a bare name is a pattern.
  if (word == "branches") return {"branch", "--list", "--all"};
  if (word == "diff") return {"diff"};
  if (word == "log") return {"log", "--oneline", "-n", "50"};
  if (word == "show") return {"show"};
  if (word == "search" || word == "query") return {"log", "--all", "--oneline", "--grep"};
  if (word == "compare") return {"log", "--left-right", "--oneline"};
  if (word == "stats") return {"shortlog", "-sn", "--all"};
  return {};
}

}  // namespace

ToolResult<Words> gitArguments(const Words& arguments) {
  if (arguments.empty()) return LocalToolError{"missing_command", OrvanelLocalTools::help("git")};
  if (std::any_of(arguments.begin() + 1, arguments.end(), isRefusedOption)) {
    return LocalToolError{"unsafe_git_option",
                          "git options that enable helpers, config injection, or file output are "
                          "forbidden"};
  }
  const std::string& word = arguments[0];
  Words row = rowFor(word);
  if (row.empty()) {
    return LocalToolError{"source_owned_command_unimplemented",
                          "Orvanel git does not yet implement '" + word + "'"};
  }
  if (word == "search" || word == "query") {
    if (arguments.size() < 2)
      return LocalToolError{"missing_query", "git " + word + " requires a query"};
    row.push_back(arguments[1]);
  } else if (word == "compare") {
    if (arguments.size() != 3) return LocalToolError{"usage", "git compare requires LEFT RIGHT"};
    row.push_back(arguments[1] + "..." + arguments[2]);
  } else {
    row.insert(row.end(), arguments.begin() + 1, arguments.end());
  }
  if (word == "diff" || word == "show" || word == "log" || word == "search" || word == "query" ||
      word == "compare") {
    row.push_back("--no-ext-diff");
    row.push_back("--no-textconv");
  }
  Words full = {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "--no-pager"};
  full.insert(full.end(), row.begin(), row.end());
  return full;
}

void runGit(const Words& arguments, const LocalToolsContext& context) {
  const ToolResult<Words> gitWords = gitArguments(arguments);
  if (!gitWords) OrvanelLocalTools::fail(gitWords.error());
  const std::int64_t timeout =
      boundedEnvironmentInt(context.environment, "ORVANEL_GIT_TIMEOUT_MS", 10'000, 50);
  const std::int64_t cap =
      boundedEnvironmentInt(context.environment, "ORVANEL_GIT_MAX_OUTPUT_BYTES", 8'388'608, 64);
  const Result<BoundedProcessResult> run =
      BoundedProcess::run(kGitProgram, gitWords.value(), timeout, cap);
  if (!run) OrvanelLocalTools::fail({"git_launch_failed", run.error()});
  const BoundedProcessResult& result = run.value();
  if (result.timedOut)
    OrvanelLocalTools::fail({"git_timeout", "git exceeded its execution deadline"});
  if (result.exceeded) {
    OrvanelLocalTools::fail({"git_output_too_large", "git output exceeded its byte limit"});
  }
  writeStandardOutput(result.output);
  writeStandardError(result.error);
  exitProcess(result.status);
}

}  // namespace orvanel::engine
