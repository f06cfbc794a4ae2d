// The "sessions read" command (also "sessions show"): one whole stored session, as a
// document, or as its printed text written message by message.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/commands/streamed_answer.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> sessionsReadCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  KnowledgeResult<Json> session = SessionQueries(runtime.database()).readSession(key.value());
  if (!session) return session;
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "sessions.read"}, {"session", std::move(session).value()}});
}

KnowledgeResult<std::string> sessionsReadText(KnowledgeRuntime& runtime, const CommandInput& input) {
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  SessionQueries queries(runtime.database());
  KnowledgeResult<Json> session = queries.sessionHeader(key.value());
  if (!session) return session.error();
  session.value()["messages"] = Json::array();
  const Json document = KnowledgeRuntime::basePayload(
      Json{{"operation", "sessions.read"}, {"session", std::move(session).value()}});
  // The document is written as the handler's would be, but for its messages, which are
  // written one by one, each as soon as it is read.
  return printStreamed(document, &document["session"]["messages"],
                       [&](StreamedText& out, int depth) -> KnowledgeStatus {
                         return appendStreamedArray(out, depth, [&](const auto& element) {
                           return queries.forEachMessage(key.value(), element);
                         });
                       });
}

}  // namespace orvanel::knowledge
