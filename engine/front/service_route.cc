// The command's choice between the local service and a direct run.
#include "engine/front/service_route.h"

#include "base/user_folders.h"

#include "engine/core/executable_lookup.h"
#include "engine/dispatch/engine_operations.h"
#include "engine/protocol/result_envelope.h"
#include "engine/service/local_service_client.h"

namespace orvanel::engine {

std::string defaultSocketPath(const ProgramFolders& folders) { return serviceSocketPath(folders); }

std::string socketPathFor(const Words& words, const ProgramFolders& folders) {
  if (std::optional<std::string> path = option(words, "--socket")) return *path;
  return defaultSocketPath(folders);
}

bool mayHaveRunWithoutReply(const Json& request) {
  const Json* op = jsonMember(request, "op");
  if (op == nullptr || !op->is_string()) return false;
  const Operation* row = engineOperations().find(op->get_ref<const std::string&>());
  return row != nullptr && mayHaveEffect(*row, request);
}

bool sentBackToCaller(const Json& request, const Json& reply) {
  const Json* op = jsonMember(request, "op");
  if (op == nullptr || !op->is_string()) return false;
  const Operation* row = engineOperations().find(op->get_ref<const std::string&>());
  if (row == nullptr || !row->standalone || row->readShare == ReadShare::kNone) return false;
  const Json* error = jsonMember(reply, "error");
  if (error == nullptr || !error->is_object()) return false;
  const Json* code = jsonMember(*error, "code");
  return code != nullptr && code->is_string() && code->get_ref<const std::string&>() == "service_busy";
}

Json forwardToService(const std::string& socketPath, const Json& request) {
  LocalSocket::ClientReply outcome = LocalSocket::request(request, socketPath);
  if (outcome.reply.ok()) return std::move(outcome.reply.value());
  std::string message = "local service socket exists but the request failed; direct fallback refused: " +
                        outcome.reply.error().description;
  const bool mayHaveRun = outcome.requestWritten && mayHaveRunWithoutReply(request);
  if (mayHaveRun) message += "; the operation may have run; do not retry";
  Json reply = failure("local_service_unavailable", message);
  if (mayHaveRun) {
    reply["commit_dispatched"] = true;
    reply["retry_safe"] = false;
  }
  return reply;
}

}  // namespace orvanel::engine
