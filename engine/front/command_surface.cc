// Namespace routing of the engine's command line.
#include "engine/front/command_surface.h"

#include <functional>
#include <utility>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "engine/core/caller_named_file.h"
#include "engine/dispatch/engine_operations.h"
#include "engine/front/help_texts.h"
#include "engine/front/knowledge_at_service.h"
#include "engine/local_tools/local_tool.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "engine/protocol/result_envelope.h"
#include "knowledge/cli/orvanel_knowledge_cli.h"

namespace orvanel::engine {
namespace {

bool isHelpOnly(const Words& rest) {
  return rest.empty() || (rest.size() == 1 && (rest[0] == "help" || rest[0] == "--help"));
}

CommandOutcome helpOutcome(std::string_view text) { return CommandOutcome{std::string(text), "", 0}; }

std::variant<Words, CommandOutcome> resolveNamespace(const Words& arguments, std::string_view space,
                                                     std::string_view helpText,
                                                     std::string_view code,
                                                     std::string_view product) {
  if (arguments.size() < 2 || arguments[1] == "help" || arguments[1] == "--help") {
    return helpOutcome(helpText);
  }
  if (std::optional<std::string> verb = engineOperations().verbForNamespaceWord(space, arguments[1])) {
    Words resolved{std::move(*verb)};
    resolved.insert(resolved.end(), arguments.begin() + 2, arguments.end());
    return resolved;
  }
  return OrvanelCommandSurface::failure(
      code, "Orvanel " + std::string(product) + " does not provide '" + arguments[1] + "'");
}

// The envelope a command printed, for its audit record: its document, or a bare one with
// its success when it printed none that reads.
Json printedEnvelope(const CommandOutcome& outcome) {
  const Result<Json> document =
      parseJsonDocument(outcome.status == 0 ? outcome.standardOutput : outcome.standardError);
  if (document.ok() && document.value().is_object()) return document.value();
  return Json{{"ok", outcome.status == 0}};
}

// Runs a command that writes the caller-named `output` outside the engine's dispatch, with
// the audit records of a mutation; a record that cannot be stored fails the command as it
// fails a dispatched request.
CommandOutcome auditedWrite(std::string_view operation, const std::string& output,
                            const Environment& environment, const ProgramFolders& folders,
                            Clock& clock, const std::function<CommandOutcome()>& run) {
  std::optional<CommandOutcome> ran;
  Json printed;
  const Json reply = auditedCallerNamedWrite(
      Json{{"op", std::string(operation)}, {"output", output}}, environment, folders, clock, [&] {
        ran = run();
        printed = printedEnvelope(*ran);
        return printed;
      });
  if (ran && reply == printed) return std::move(*ran);
  const Result<std::string> text = writeJson(reply, JsonStyle::kPretty);
  return CommandOutcome{"", (text ? text.value() : std::string("Orvanel error serialization failed")) + "\n", 2};
}

}  // namespace

std::optional<CommandOutcome> OrvanelCommandSurface::dispatchToolIfRequested(
    const Words& arguments, const Environment& environment, const ProgramFolders& folders,
    Clock& clock) {
  if (arguments.empty()) return std::nullopt;
  const std::string& first = arguments[0];
  if (first == "system") return systemSummaryOutcome();
  if (first == "memory" || first == "sessions" || first == "sync") {
    // The words are read once; the audit, the service and this process's run all go by
    // the same request.
    const knowledge::KnowledgeRequest request = knowledge::KnowledgeRequest::read(
        Words(arguments.begin() + (first == "memory" ? 1 : 0), arguments.end()));
    const auto runKnowledge = [&] {
      // The engine's own paths are worked out only when the command checks a path.
      knowledge::RunOutput run = knowledge::OrvanelKnowledgeCLI::runRequest(
          request, environment, folders, clock,
          [&environment] { return enginePrivatePaths(environment); });
      return CommandOutcome{std::move(run.standardOutput), std::move(run.standardError), run.status};
    };
    CommandOutcome outcome = [&] {
      if (const auto write = request.callerNamedWrite())
        return auditedWrite(write->operation, write->path, environment, folders, clock, runKnowledge);
      if (std::optional<CommandOutcome> served = knowledgeReadAtService(request, environment, folders))
        return std::move(*served);
      return runKnowledge();
    }();
    outcome.unwrittenStatus = 2;
    return outcome;
  }
  if (const LocalTool* tool = findLocalTool(first)) {
    const Words rest(arguments.begin() + 1, arguments.end());
    if (isHelpOnly(rest)) return helpOutcome(componentHelp(first, tool->summary));
    const auto runTool = [&] {
      return OrvanelLocalTools::dispatch(first, rest, environment, folders, clock);
    };
    CommandOutcome outcome = [&] {
      if (!tool->callerNamedOutput.empty()) {
        if (const std::optional<std::string> output = stringOption(rest, tool->callerNamedOutput))
          return auditedWrite(tool->name, *output, environment, folders, clock, runTool);
      }
      return runTool();
    }();
    outcome.unwrittenStatus = 2;
    return outcome;
  }
  return std::nullopt;
}

std::variant<Words, CommandOutcome> OrvanelCommandSurface::normalizedComputerArguments(
    const Words& arguments) {
  if (arguments.empty()) return arguments;
  const std::string& first = arguments[0];
  if (first == "computer") {
    const Words rest(arguments.begin() + 1, arguments.end());
    if (isHelpOnly(rest)) return helpOutcome(computerHelpText());
    return rest;
  }
  if (first == "browser") {
    return resolveNamespace(arguments, "browser", browserHelpText(), "unknown_browser_command",
                            "Browser");
  }
  if (first == "chat") {
    return resolveNamespace(arguments, "chat", chatHelpText(), "unknown_chat_command", "Chat");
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

CommandOutcome OrvanelCommandSurface::systemSummaryOutcome() {
  Result<std::string> text = writeJson(systemSummary(), JsonStyle::kPretty);
  if (!text) return failure("serialization_failed", "Orvanel could not encode the system summary");
  return CommandOutcome{text.value() + "\n", "", 0};
}

std::string OrvanelCommandSurface::componentHelp(std::string_view name, std::string_view summary) {
  return "Orvanel " + std::string(name) + "\n\n" + std::string(summary) + "\n";
}

CommandOutcome OrvanelCommandSurface::failure(std::string_view code, std::string_view message) {
  Json envelope = engine::failure(code, message);
  envelope["remote"] = false;
  Result<std::string> text = writeJson(envelope);
  return CommandOutcome{
      "", (text ? text.value() : std::string("Orvanel error serialization failed")) + "\n", 2};
}

}  // namespace orvanel::engine
