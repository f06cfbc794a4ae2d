// The command's choice between the local service and a direct run.
#include "engine/front/service_route.h"

#include <sys/stat.h>

#include "engine/core/mutation_gate.h"
#include "engine/front/result_envelope.h"
#include "engine/service/local_service_client.h"

namespace orvanel::engine {

std::string defaultSocketPath(const Environment& environment) {
  return homeDirectory(environment) + "/Library/Application Support/Orvanel/runtime/orvanel.sock";
}

std::string socketPathFor(const Words& words, const Environment& environment) {
  if (std::optional<std::string> path = option(words, "--socket")) return *path;
  return defaultSocketPath(environment);
}

bool somethingExistsAt(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool mayHaveRunWithoutReply(const Json& request) {
  if (!request.is_object()) return false;
  const auto isTrue = [&request](const char* key) {
    const auto it = request.find(key);
    return it != request.end() && it->is_boolean() && it->get<bool>();
  };
  const auto op = request.find("op");
  if (op == request.end() || !op->is_string()) return false;
  const std::string& operation = op->get_ref<const std::string&>();
  if (!isMutatingOperation(operation) || isTrue("dry_run")) return false;
  if (operation == "web_eval") return isTrue("allow_side_effects");
  return true;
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
