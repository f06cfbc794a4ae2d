// Namespace routing of the engine's command line.
#include "engine/front/command_surface.h"

#include <array>
#include <utility>

#include "base/json_writer.h"
#include "engine/front/help_texts.h"
#include "engine/front/process_output.h"
#include "engine/front/result_envelope.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "knowledge/cli/orvanel_knowledge_cli.h"

namespace orvanel::engine {
namespace {

constexpr std::array<std::string_view, 9> kLocalComponents = {
    "code", "docs", "git", "map", "usage", "library", "fetch", "tools", "vault"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kBrowserVerbs = {{
    {"start", "web-profile-start"}, {"stop", "web-profile-stop"},
    {"profile", "web-profile"},     {"tabs", "web-targets"},
    {"targets", "web-targets"},     {"inspect", "web-snapshot"},
    {"snapshot", "web-snapshot"},   {"act", "web-act"},
    {"eval", "web-eval"},           {"attach", "web-attach"},
    {"background", "browser-background"}, {"harvest", "web-harvest"},
    {"network", "web-network"},     {"media", "web-media"},
    {"batch", "web-batch"},         {"plugin", "web-plugin"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kChatVerbs = {{
    {"ingest", "chat-ingest"}, {"list", "chat-list"},   {"read", "chat-read"},
    {"search", "chat-search"}, {"stats", "chat-stats"}, {"timeline", "chat-timeline"},
    {"export", "chat-export"},
}};

bool isLocalComponent(std::string_view word) {
  for (std::string_view name : kLocalComponents) {
    if (name == word) return true;
  }
  return false;
}

bool isHelpOnly(const Words& rest) {
  return rest.empty() || (rest.size() == 1 && (rest[0] == "help" || rest[0] == "--help"));
}

[[noreturn]] void printHelpAndExit(std::string_view text) {
  writeStandardOutput(text);
  exitProcess(0);
}

template <std::size_t N>
Words resolveNamespace(const Words& arguments,
                       const std::array<std::pair<std::string_view, std::string_view>, N>& verbs,
                       std::string_view helpText, std::string_view code,
                       std::string_view product) {
  if (arguments.size() < 2 || arguments[1] == "help" || arguments[1] == "--help") {
    printHelpAndExit(helpText);
  }
  for (const auto& [word, verb] : verbs) {
    if (word == arguments[1]) {
      Words resolved{std::string(verb)};
      resolved.insert(resolved.end(), arguments.begin() + 2, arguments.end());
      return resolved;
    }
  }
  OrvanelCommandSurface::fail(
      code, "Orvanel " + std::string(product) + " does not provide '" + arguments[1] + "'");
}

}  // namespace

bool OrvanelCommandSurface::dispatchToolIfRequested(const Words& arguments,
                                                     const Environment& environment) {
  if (arguments.empty()) return false;
  const std::string& first = arguments[0];
  if (first == "system") {
    printSystemSummary();
    exitProcess(0);
  }
  if (first == "memory" || first == "sessions" || first == "sync") {
    Words knowledgeWords(arguments.begin() + (first == "memory" ? 1 : 0), arguments.end());
    exitProcess(knowledge::OrvanelKnowledgeCLI::run(knowledgeWords, environment));
  }
  if (isLocalComponent(first)) {
    const Words rest(arguments.begin() + 1, arguments.end());
    if (isHelpOnly(rest)) {
      printComponentHelp(first, OrvanelLocalTools::help(first));
      exitProcess(0);
    }
    const CommandOutcome outcome = OrvanelLocalTools::dispatch(first, rest, environment);
    writeStandardOutput(outcome.standardOutput);
    writeStandardError(outcome.standardError);
    exitProcess(outcome.status);
  }
  return false;
}

Words OrvanelCommandSurface::normalizedComputerArguments(const Words& arguments) {
  if (arguments.empty()) return arguments;
  const std::string& first = arguments[0];
  if (first == "computer") {
    const Words rest(arguments.begin() + 1, arguments.end());
    if (isHelpOnly(rest)) printHelpAndExit(computerHelpText());
    return rest;
  }
  if (first == "browser") {
    return resolveNamespace(arguments, kBrowserVerbs, browserHelpText(), "unknown_browser_command",
                            "Browser");
  }
  if (first == "chat") {
    return resolveNamespace(arguments, kChatVerbs, chatHelpText(), "unknown_chat_command", "Chat");
  }
  return arguments;
}

Json OrvanelCommandSurface::systemSummary() {
  Json components = Json::array();
  for (std::string_view name : {"computer", "browser", "chat", "memory", "sessions", "sync"}) {
    components.push_back(
        Json{{"name", std::string(name)}, {"mode", "source_owned"}, {"available", true}});
  }
  for (const Json& component : OrvanelLocalTools::components()) components.push_back(component);
  return Json{{"schema", "orvanel.system.v1"},
              {"brand", "Orvanel"},
              {"local_only", true},
              {"remote_administration", false},
              {"components", std::move(components)}};
}

void OrvanelCommandSurface::printSystemSummary() {
  Result<std::string> text = writeJson(systemSummary(), JsonStyle::kPretty);
  if (!text) fail("serialization_failed", "Orvanel could not encode the system summary");
  writeStandardOutput(text.value());
  writeStandardOutput("\n");
}

void OrvanelCommandSurface::printComponentHelp(std::string_view name, std::string_view summary) {
  writeStandardOutput("Orvanel " + std::string(name) + "\n\n" + std::string(summary) + "\n");
}

void OrvanelCommandSurface::fail(std::string_view code, std::string_view message) {
  Json envelope = failure(code, message);
  envelope["remote"] = false;
  Result<std::string> text = writeJson(envelope);
  writeStandardError(text ? text.value() : std::string("Orvanel error serialization failed"));
  writeStandardError("\n");
  exitProcess(2);
}

}  // namespace orvanel::engine
