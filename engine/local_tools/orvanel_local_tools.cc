// The local tools' front: component catalogue, help summaries and the entry point.
#include "engine/local_tools/orvanel_local_tools.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "base/json_writer.h"
#include "engine/front/process_output.h"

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

Json OrvanelLocalTools::errorDocument(std::string_view code, std::string_view message) {
  return Json{{"ok", false},
              {"protocol", std::string(kLocalToolsProtocol)},
              {"remote", false},
              {"source_owned", true},
              {"error", Json{{"code", std::string(code)}, {"message", std::string(message)}}}};
}

void OrvanelLocalTools::dispatch(std::string_view name, const Words& /*arguments*/) {
  const Json document = errorDocument(
      "local_tool_failed", "the " + std::string(name) + " component is not available in this build");
  writeStandardError(writeJson(document, JsonStyle::kPretty).value() + "\n");
  exitProcess(2);
}

}  // namespace orvanel::engine
