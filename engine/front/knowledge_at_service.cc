// Asking the local service for a knowledge read, and taking its outcome only when it is whole.
#include "engine/front/knowledge_at_service.h"

#include <sys/stat.h>

#include "engine/front/service_route.h"
#include "engine/knowledge/knowledge_read_operations.h"
#include "engine/service/local_service_client.h"
#include "knowledge/cli/watched_knowledge_reads.h"

namespace orvanel::engine {

std::optional<CommandOutcome> knowledgeReadAtService(const knowledge::KnowledgeRequest& request,
                                                     const Environment& environment,
                                                     const ProgramFolders& folders) {
  if (!knowledge::WatchedKnowledgeReads::answers(request)) return std::nullopt;
  const std::string socketPath = defaultSocketPath(folders);
  struct stat info {};
  if (::lstat(socketPath.c_str(), &info) != 0) return std::nullopt;
  Json environmentObject = Json::object();
  for (const auto& [name, value] : environment) environmentObject[name] = value;
  const Json serviceRequest{{"op", "knowledge_read"},
                            {"words", request.words},
                            {"environment", std::move(environmentObject)}};
  // The limit the service answers within: an output it computed is always taken, never run
  // a second time here.
  LocalSocket::ClientReply answer =
      LocalSocket::request(serviceRequest, socketPath, kMaximumKnowledgeReplyBytes);
  if (!answer.reply.ok()) return std::nullopt;
  Json& reply = answer.reply.value();
  const auto text = [&](const char* key) {
    return reply.contains(key) && reply[key].is_string();
  };
  if (!reply.value("ok", false) || !text("standard_output") || !text("standard_error") ||
      !reply.contains("status") || !reply["status"].is_number_integer()) {
    return std::nullopt;
  }
  return CommandOutcome{std::move(reply["standard_output"].get_ref<std::string&>()),
                        std::move(reply["standard_error"].get_ref<std::string&>()),
                        reply["status"].get<int>()};
}

}  // namespace orvanel::engine
