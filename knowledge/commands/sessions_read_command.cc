// The "sessions read" command (also "sessions show"): one whole stored session, as a
// document, or as its printed text written message by message.
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// Text written so far moves into the finished pieces whenever it holds this much, so no
// buffer of the whole answer is ever copied while it grows.
constexpr std::size_t kPieceBytes = 1048576;

KnowledgeError unwritable(const std::string& reason) {
  return {codes::kKnowledgeFailed, "The result could not be written as JSON: " + reason};
}

// The pieces and the rest, joined into one text with its final line feed; each piece is
// let go as soon as it is copied, so the text and the pieces are never both whole.
std::string joined(std::vector<std::string>& pieces, std::string& rest) {
  std::size_t total = rest.size() + 1;
  for (const std::string& piece : pieces) total += piece.size();
  std::string text;
  text.reserve(total);
  for (std::string& piece : pieces) {
    text += piece;
    std::string().swap(piece);
  }
  text += rest;
  text += '\n';
  return text;
}

}  // namespace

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
  const Json* placeholder = &document["session"]["messages"];
  std::vector<std::string> pieces;
  KnowledgeStatus streamed;
  const JsonSubstitute messages = [&](std::string& out, const Json& value, int depth) {
    if (&value != placeholder) return false;
    out += '[';
    bool first = true;
    streamed = queries.forEachMessage(key.value(), [&](Json message) -> KnowledgeStatus {
      if (!first) out += ',';
      first = false;
      appendJsonIndent(out, depth + 1);
      if (Status<> written = appendJson(out, message, JsonStyle::kPretty, depth + 1); !written) {
        return unwritable(written.error());
      }
      if (out.size() >= kPieceBytes) pieces.push_back(std::exchange(out, std::string()));
      return {};
    });
    if (!first) appendJsonIndent(out, depth);
    out += ']';
    return true;
  };
  std::string rest;
  const Status<> written = appendJson(rest, document, JsonStyle::kPretty, 0, messages);
  if (!streamed) return streamed.error();
  if (!written) return unwritable(written.error());
  return joined(pieces, rest);
}

}  // namespace orvanel::knowledge
