// The local tools' front: component catalogue, help summaries, envelopes and routing.
#include "engine/local_tools/orvanel_local_tools.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "base/json_writer.h"
#include "engine/local_tools/code_namespace.h"
#include "engine/local_tools/credential_vault.h"
#include "engine/local_tools/docs_namespace.h"
#include "engine/local_tools/fetch_namespace.h"
#include "engine/local_tools/git_namespace.h"
#include "engine/local_tools/library_namespace.h"
#include "engine/local_tools/map_namespace.h"
#include "engine/local_tools/tools_namespace.h"
#include "engine/local_tools/usage_namespace.h"
#include "engine/usage/usage_presentation.h"

namespace orvanel::engine {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kSummaries = {{
    {"code", "Commands: search QUERY, symbols QUERY, chain SYMBOL, deps FILE, rdeps FILE, stats"},
    {"docs", "Commands: search QUERY, read PATH, tree, deps PATH, rdeps PATH, bridge QUERY, stats"},
    {"git", "Commands: status, branches, diff, log, show, search QUERY, compare LEFT RIGHT, stats"},
    {"map", "Commands: health, topics QUERY, recent, markers"},
    {"usage",
     "Commands: totals, rate-limits, daily, hourly, monthly, sessions, models, health, version, "
     "prices [--json | --table] (tables in terminals; JSON in pipes; current API cost "
     "estimates)"},
    {"library", "Commands: search QUERY, read PATH, books, toc"},
    {"fetch", "Commands: fetch URL [--output PATH] [--max-bytes N]"},
    {"tools", "Commands: list, search QUERY, lifecycle (local paths; no remote registry)"},
    {"vault", "Commands: list, put NAME --stdin, get NAME, delete NAME (local Keychain only)"},
}};

bool systemGitIsExecutable() {
  constexpr const char* kGit = "/usr/bin/git";
  struct stat info {};
  return ::stat(kGit, &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, kGit, X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string OrvanelLocalTools::help(std::string_view name) {
  for (const auto& [word, summary] : kSummaries) {
    if (word == name) return std::string(summary);
  }
  return {};
}

Json OrvanelLocalTools::components() {
  Json list = Json::array();
  for (const auto& [word, summary] : kSummaries) {
    std::string mode = "source_owned";
    bool available = true;
    if (word == "git") {
      mode = "source_owned_system_git";
      available = systemGitIsExecutable();
    } else if (word == "vault") {
      mode = "source_owned_keychain";
    }
    list.push_back(Json{{"name", std::string(word)}, {"mode", mode}, {"available", available}});
  }
  return list;
}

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
  if (name == "code") return code(arguments, context);
  if (name == "docs") return docs(arguments, context);
  if (name == "map") return map(arguments, context);
  if (name == "library") return library(arguments, context);
  if (name == "tools") return tools(arguments, context);
  if (name == "git") {
    return LocalToolError{"local_tool_failed", "the git component answers through runGit"};
  }
  if (name == "usage") return usage(arguments, context);
  if (name == "fetch") return fetch(arguments, context);
  if (name == "vault") return CredentialVault::execute(arguments);
  return LocalToolError{"unknown_component", "unknown Orvanel component: " + std::string(name)};
}

bool OrvanelLocalTools::printsUsageTable(std::string_view name, const Words& arguments,
                                         bool standardOutputIsTerminal) {
  static constexpr std::array<std::string_view, 7> kTableOperations = {
      "daily", "hourly", "monthly", "totals", "sessions", "models", "prices"};
  if (name != "usage") return false;
  bool json = false;
  bool table = false;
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
                                           const Environment& environment) {
  ToolResult<Json> result = LocalToolError{"local_tool_failed", "no answer"};
  try {
    const LocalToolsContext context = LocalToolsContext::ofProcess(environment);
    if (name == "git") return runGit(arguments, context);
    result = route(name, arguments, context);
  } catch (const std::exception& thrown) {
    // A failure from a library (memory, ICU, JSON) ends the command like any other error.
    result = LocalToolError{"local_tool_failed", thrown.what()};
  }
  if (!result) return failure(result.error());
  if (printsUsageTable(name, arguments, ::isatty(STDOUT_FILENO) == 1)) {
    return CommandOutcome{UsagePresentation::table(result.value()), "", 0};
  }
  const Result<std::string> text = writeJson(result.value(), JsonStyle::kPretty);
  if (!text) return failure({"local_tool_failed", text.error()});
  return CommandOutcome{text.value() + "\n", "", 0};
}

}  // namespace orvanel::engine
