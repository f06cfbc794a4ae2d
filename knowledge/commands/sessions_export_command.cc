// The "sessions export" command: a session's canonical messages for an agent, as the stored
// JSON or as a Markdown transcript of its user and assistant text, optionally only the
// last messages.
#include "base/decimal_integer.h"
#include "base/json_members.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_consumers.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// The text of a message's text blocks, joined by blank lines; "" when there is none.
std::string markdownText(const Json& message) {
  std::string joined;
  const Json* blocks = jsonMember(message, "blocks");
  if (blocks == nullptr || !blocks->is_array()) return joined;
  for (const Json& block : *blocks) {
    if (jsonStringOr(block, "kind", "") != "text") continue;
    const std::string text = jsonStringOr(block, "text", "");
    if (text.empty()) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += text;
  }
  return joined;
}

std::string markdownTranscript(const Json& session, const Json& messages) {
  std::string title = "Session";
  if (const Json* stored = jsonMember(session, "title"); stored != nullptr && stored->is_string()) {
    title = stored->get<std::string>();
  } else if (const Json* id = jsonMember(session, "id"); id != nullptr && id->is_string()) {
    title = id->get<std::string>();
  }
  std::string content = "# " + title + "\n";
  for (const Json& message : messages) {
    const std::string role = jsonStringOr(message, "role", "");
    if (role != "user" && role != "assistant") continue;
    const std::string text = markdownText(message);
    if (text.empty()) continue;
    content += "\n## ";
    content += role == "user" ? "User" : "Assistant";
    content += "\n\n" + text + "\n";
  }
  return content;
}

}  // namespace

KnowledgeResult<Json> sessionsExportCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  const std::string& format = input.options.at("--format");
  std::optional<std::int64_t> tail;
  if (const auto found = input.numbers.find("--tail"); found != input.numbers.end()) tail = found->second;
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  KnowledgeResult<Json> read = SessionQueries(runtime.database()).readSession(key.value());
  if (!read) return read;
  Json session = std::move(read).value();
  Json messages = Json::array();
  if (const Json* stored = jsonMember(session, "messages"); stored != nullptr && stored->is_array()) {
    messages = *stored;
  }
  if (tail && static_cast<std::size_t>(*tail) < messages.size()) {
    messages.erase(messages.begin(), messages.end() - static_cast<std::ptrdiff_t>(*tail));
  }
  Json result = consumerEnvelope("sessions.export");
  result["format"] = format;
  if (format == "json") {
    session["messages"] = std::move(messages);
    result["session"] = std::move(session);
    return result;
  }
  const Json* id = jsonMember(session, "id");
  result["session_id"] = id != nullptr ? *id : Json("");
  result["content"] = markdownTranscript(session, messages);
  return result;
}

}  // namespace orvanel::knowledge
