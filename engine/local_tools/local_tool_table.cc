// The local-tools table: adding a tool is one row here and its namespace file.
#include "engine/local_tools/local_tool.h"

#include <array>

#include "engine/local_tools/code_namespace.h"
#include "engine/local_tools/credential_vault.h"
#include "engine/local_tools/docs_namespace.h"
#include "engine/local_tools/fetch_namespace.h"
#include "engine/local_tools/git_namespace.h"
#include "engine/local_tools/library_namespace.h"
#include "engine/local_tools/map_namespace.h"
#include "engine/local_tools/tools_namespace.h"
#include "engine/local_tools/usage_namespace.h"

namespace orvanel::engine {
namespace {

// Maps each namespace word to its help line, its reported mode and the function that runs it.
// Callers either list all rows or look one up by name, then call whichever of the two run pointers
// is set; git is the row that uses runProgram, and the others answer a JSON document through run.
// Small adapters give functions of another shape the signature the table needs. Rows are fixed at
// first use and shared by all callers.
ToolResult<Json> fetchWithDefaultLimits(const Words& arguments, const LocalToolsContext& context) {
  return fetch(arguments, context);
}

// CredentialVault::execute takes only the words, so this adapter drops the context to fit
// LocalToolRun.
ToolResult<Json> vault(const Words& arguments, const LocalToolsContext&) {
  return CredentialVault::execute(arguments);
}

}  // namespace

std::span<const LocalTool> localTools() {
  // Static because callers keep spans and row pointers into this array after the call returns. The
  // array's size is deduced from the rows, so adding one needs no count to be changed. Row order
  // is the order in which the system summary lists the components.
  static const std::array kRows = {
      LocalTool{.name = "code",
                .summary = "Commands: search QUERY, symbols QUERY, chain SYMBOL, deps FILE, "
                           "rdeps FILE, stats",
                .run = code},
      LocalTool{.name = "docs",
                .summary = "Commands: search QUERY, read PATH, tree, deps PATH, rdeps PATH, "
                           "bridge QUERY, stats",
                .run = docs},
      LocalTool{.name = "git",
                .summary = "Commands: status, branches, diff, log, show, search QUERY, compare "
                           "LEFT RIGHT, stats",
                .mode = "source_owned_system_git",
                .runProgram = runGit,
                .available = systemGitIsExecutable},
      LocalTool{.name = "map",
                .summary = "Commands: health, topics QUERY, recent, markers",
                .run = map},
      LocalTool{.name = "usage",
                .summary = "Commands: totals, rate-limits, daily, hourly, monthly, sessions, "
                           "models, health, version, prices [--json | --table] (tables in "
                           "terminals; JSON in pipes; current API cost estimates)",
                .run = usage},
      LocalTool{.name = "library",
                .summary = "Commands: search QUERY, read PATH, books, toc",
                .run = library},
      LocalTool{.name = "fetch",
                .summary = "Commands: fetch URL [--output PATH] [--max-bytes N]",
                .run = fetchWithDefaultLimits,
                .callerNamedOutput = "--output"},
      LocalTool{.name = "tools",
                .summary = "Commands: list, search QUERY, lifecycle (local paths; no remote "
                           "registry)",
                .run = tools},
      LocalTool{.name = "vault",
                .summary = "Commands: list, put NAME --stdin, get NAME, delete NAME (the local "
                           "Secret Service keyring only)",
                .mode = "source_owned_keychain",
                .run = vault},
  };
  return kRows;
}

const LocalTool* findLocalTool(std::string_view name) {
  for (const LocalTool& tool : localTools()) {
    // The match is exact and case-sensitive, so "Git" finds nothing. Names must stay unique, as
    // the first matching row wins.
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace orvanel::engine
