// main's steps: help, namespaces, aliases, serve, request translation, run, answer.
#include "engine/front/engine_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <variant>

#include "engine/core/executable_lookup.h"
#include "engine/dispatch/native_engine.h"
#include "engine/front/benchmark_heartbeat.h"
#include "engine/front/command_surface.h"
#include "engine/front/help_texts.h"
#include "engine/front/service_route.h"
#include "engine/front/standard_input_text.h"
#include "engine/front/usage_text.h"
#include "engine/protocol/result_envelope.h"
#include "engine/service/local_service.h"
#include "engine/verbs/request_translation.h"

namespace orvanel::engine {
namespace {

bool isTopHelp(const Words& arguments) {
  return arguments.empty() ||
         (arguments.size() == 1 &&
          (arguments[0] == "help" || arguments[0] == "--help" || arguments[0] == "-h"));
}

// The pipe on which a supervising launcher asks to learn which socket file the service
// bound (ORVANEL_SERVICE_REPORT_FD, a descriptor above 2 that is a pipe), else -1.
int boundSocketReportFd(const Environment& environment) {
  const std::optional<std::string> text = lookup(environment, "ORVANEL_SERVICE_REPORT_FD");
  if (!text) return -1;
  // The pipe is this process's alone: no program it starts may find it named.
  ::unsetenv("ORVANEL_SERVICE_REPORT_FD");
  int fd = -1;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), fd);
  struct stat info {};
  if (error != std::errc() || end != text->data() + text->size() || fd <= 2 ||
      ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    return -1;
  }
  return fd;
}

// Returns only when the service cannot start; the failure is then the command's answer.
CommandOutcome serve(const Words& arguments, const Environment& environment,
                     const ProgramFolders& folders,
                     const std::function<std::optional<std::string>()>& loadLibraries) {
  // First: with too few descriptors every later step would fail for a borrowed reason.
  if (const std::optional<SocketError> few = LocalSocket::descriptorShortage()) {
    return jsonOutcome(failure("serve_failed", few->description), 1);
  }
  // Loaded before the socket exists: no request of the service may fail to load one later.
  if (loadLibraries) {
    if (std::optional<std::string> failed = loadLibraries()) {
      return jsonOutcome(failure("serve_failed", *failed), 1);
    }
  }
  NativeEngine engine(environment, {.folders = &folders});
  // The desktop is set up before the socket exists: a service whose backend setting or scene
  // is broken must not start and then fail every desktop request.
  Result<platform::Desktop*> desktop = engine.desktop();
  if (!desktop.ok()) return jsonOutcome(failure("desktop_backend_invalid", desktop.error()), 1);
  // Again with what the desktop holds for good (a display connection, the accessibility bus).
  if (const std::optional<SocketError> few = LocalSocket::descriptorShortage()) {
    return jsonOutcome(failure("serve_failed", few->description), 1);
  }
  // The service holds the session's accessibility on for its whole life, so that an
  // application started while it runs (Chromium decides when it starts) exposes its controls.
  // No request's answer claims the switch: none of them made it.
  if (desktop.value()->accessibilityTrusted()) desktop.value()->takeAccessibilityEnabledNow();
  static SystemClock clock;
  const SocketError error = LocalSocket::serve(socketPathFor(arguments, folders), engine, clock,
                                               boundSocketReportFd(environment));
  return jsonOutcome(failure("serve_failed", error.description), 1);
}

Json runRequest(const Json& request, const Words& arguments, const Environment& environment,
                const ProgramFolders& folders) {
  const std::string socketPath = socketPathFor(arguments, folders);
  if (somethingExistsAt(socketPath)) {
    Json reply = forwardToService(socketPath, request);
    if (!sentBackToCaller(request, reply)) return reply;
  }
  NativeEngine engine(environment, {.folders = &folders});
  return engine.dispatch(request);
}

}  // namespace

CommandOutcome engineMain(Words arguments, const Environment& environment,
                          const ProgramFolders& folders,
                          const std::function<std::optional<std::string>()>& loadLibraries) {
  // Words keep their bytes: a path is looked up as the file system holds it. What is
  // printed is made valid UTF-8 by the writer.
  if (isTopHelp(arguments)) return CommandOutcome{std::string(topHelpText()), "", 0};
  SystemClock clock;
  if (std::optional<CommandOutcome> tool =
          OrvanelCommandSurface::dispatchToolIfRequested(arguments, environment, folders, clock)) {
    return std::move(*tool);
  }
  std::variant<Words, CommandOutcome> normalized =
      OrvanelCommandSurface::normalizedComputerArguments(arguments);
  if (CommandOutcome* answered = std::get_if<CommandOutcome>(&normalized)) return std::move(*answered);
  arguments = std::move(std::get<Words>(normalized));
  if (!arguments.empty() && arguments[0] == "serve") {
    return serve(arguments, environment, folders, loadLibraries);
  }
  // The command is read as typed, "--stdin" in its place: the text is no part of it.
  Translation translation = requestFromArguments(arguments, environment);
  if (const CommandHelp* help = std::get_if<CommandHelp>(&translation)) {
    return CommandOutcome{"Usage:\n  " + verbUsage(help->verb) + "\n", "", 0};
  }
  if (const UnknownOption* unknown = std::get_if<UnknownOption>(&translation)) {
    return jsonOutcome(failure("invalid_request", "unknown option " + unknown->word + " for " +
                                                      unknown->verb +
                                                      "; usage: " + verbUsage(unknown->verb)),
                       2);
  }
  if (std::holds_alternative<UsageError>(translation)) return usage(2);
  if (std::holds_alternative<InputPlanFailure>(translation)) {
    return jsonOutcome(invalidInputPlanFailure(), 1);
  }
  Json& request = std::get<Json>(translation);
  const bool textFromStandardInput = takesTextFromStandardInput(arguments);
  if (textFromStandardInput) {
    if (std::optional<Json> unread = takeTextFromStandardInput(arguments, STDIN_FILENO)) {
      return jsonOutcome(*unread, 1);
    }
    request["text"] = arguments[1];
  }
  addBenchmarkHeartbeat(request, environment);
  if (textFromStandardInput) {
    if (std::optional<Json> tooLong = standardInputRequestTooLong(request)) {
      return jsonOutcome(*tooLong, 1);
    }
  }
  const Json result = runRequest(request, arguments, environment, folders);
  return jsonOutcome(result, isOk(result) ? 0 : 1);
}

}  // namespace orvanel::engine
