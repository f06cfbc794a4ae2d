// main's steps: help, namespaces, aliases, serve, request translation, run, print.
#include "engine/front/engine_main.h"

#include <variant>

#include "base/utf8.h"
#include "engine/core/native_engine.h"
#include "engine/front/benchmark_heartbeat.h"
#include "engine/front/command_surface.h"
#include "engine/front/help_texts.h"
#include "engine/front/process_output.h"
#include "engine/front/result_envelope.h"
#include "engine/front/service_route.h"
#include "engine/front/usage_text.h"
#include "engine/service/local_service.h"
#include "engine/verbs/request_translation.h"

namespace orvanel::engine {
namespace {

bool isTopHelp(const Words& arguments) {
  return arguments.empty() ||
         (arguments.size() == 1 &&
          (arguments[0] == "help" || arguments[0] == "--help" || arguments[0] == "-h"));
}

// Returns only when the service cannot start; the failure is then the command's answer.
int serve(const Words& arguments, const Environment& environment) {
  NativeEngine engine;
  // The desktop is set up before the socket exists: a service whose backend setting or scene
  // is broken must not start and then fail every desktop request.
  if (Result<platform::Desktop*> desktop = engine.desktop(); !desktop.ok()) {
    printJSON(failure("desktop_backend_invalid", desktop.error()));
    return 1;
  }
  const SocketError error = LocalSocket::serve(socketPathFor(arguments, environment), engine);
  printJSON(failure("serve_failed", error.description));
  return 1;
}

Json runRequest(const Json& request, const Words& arguments, const Environment& environment) {
  const std::string socketPath = socketPathFor(arguments, environment);
  if (somethingExistsAt(socketPath)) return forwardToService(socketPath, request);
  NativeEngine engine;
  return engine.dispatch(request);
}

}  // namespace

int engineMain(Words arguments, const Environment& environment) {
  for (std::string& word : arguments) word = validUtf8(word);

  if (isTopHelp(arguments)) {
    writeStandardOutput(topHelpText());
    return 0;
  }
  OrvanelCommandSurface::dispatchToolIfRequested(arguments, environment);
  arguments = OrvanelCommandSurface::normalizedComputerArguments(arguments);
  if (!arguments.empty() && arguments[0] == "serve") return serve(arguments, environment);

  Translation translation = requestFromArguments(arguments, environment);
  if (std::holds_alternative<UsageError>(translation)) usage(2);
  if (std::holds_alternative<InputPlanFailure>(translation)) {
    printJSON(invalidInputPlanFailure());
    return 1;
  }
  Json& request = std::get<Json>(translation);
  addBenchmarkHeartbeat(request, environment);
  const Json result = runRequest(request, arguments, environment);
  printJSON(result);
  return isOk(result) ? 0 : 1;
}

}  // namespace orvanel::engine
