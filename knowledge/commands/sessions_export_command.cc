// The "sessions export" command: a session's canonical messages for an agent, as the stored
// JSON or as a Markdown transcript of its user and assistant text, optionally only the
// last messages. The messages are read one at a time; the printed answer is written as they
// come, so a session is never held whole.
#include "base/decimal_integer.h"
#include "base/json_members.h"
#include "base/json_writer.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_consumers.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/commands/streamed_answer.h"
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

// The transcript's first line: "# " and the session's title, else its id, else "Session".
std::string markdownHeading(const Json& session) {
  std::string title = "Session";
  if (const Json* stored = jsonMember(session, "title"); stored != nullptr && stored->is_string()) {
    title = stored->get<std::string>();
  } else if (const Json* id = jsonMember(session, "id"); id != nullptr && id->is_string()) {
    title = id->get<std::string>();
  }
  return "# " + title + "\n";
}

// A message's part of the transcript: a blank line, its "## User" or "## Assistant" heading,
// a blank line and its text; "" for any other role or a message without text. Every part
// begins with a line feed, so parts escaped one by one join into the whole text's escape.
std::string markdownSection(const Json& message) {
  const std::string role = jsonStringOr(message, "role", "");
  if (role != "user" && role != "assistant") return "";
  const std::string text = markdownText(message);
  if (text.empty()) return "";
  return std::string("\n## ") + (role == "user" ? "User" : "Assistant") + "\n\n" + text + "\n";
}

struct ExportRequest {
  std::string key;
  std::string format;
  std::optional<std::int64_t> tail;
  Json header;  // the session summary, without messages
};

KnowledgeResult<ExportRequest> exportRequest(KnowledgeRuntime& runtime, const CommandInput& input) {
  ExportRequest request;
  request.format = input.options.at("--format");
  if (const auto found = input.numbers.find("--tail"); found != input.numbers.end()) {
    request.tail = found->second;
  }
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  request.key = std::move(key).value();
  KnowledgeResult<Json> header = SessionQueries(runtime.database()).sessionHeader(request.key);
  if (!header) return header.error();
  request.header = std::move(header).value();
  return request;
}

// The export's document with its one large value left empty: the messages of the JSON
// form, the content of the Markdown form.
Json exportDocument(const ExportRequest& request) {
  Json result = consumerEnvelope("sessions.export");
  result["format"] = request.format;
  if (request.format == "json") {
    Json session = request.header;
    session["messages"] = Json::array();
    result["session"] = std::move(session);
    return result;
  }
  const Json* id = jsonMember(request.header, "id");
  result["session_id"] = id != nullptr ? *id : Json("");
  result["content"] = "";
  return result;
}

const Json& largeValue(const ExportRequest& request, const Json& document) {
  return request.format == "json" ? document["session"]["messages"] : document["content"];
}

}  // namespace

KnowledgeResult<Json> sessionsExportCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  KnowledgeResult<ExportRequest> request = exportRequest(runtime, input);
  if (!request) return request.error();
  Json result = exportDocument(request.value());
  const bool json = request.value().format == "json";
  Json messages = Json::array();
  std::string content = markdownHeading(request.value().header);
  KnowledgeStatus read = SessionQueries(runtime.database())
                             .forEachMessage(request.value().key, request.value().tail,
                                             [&](Json message) -> KnowledgeStatus {
                                               if (json) {
                                                 messages.push_back(std::move(message));
                                               } else {
                                                 content += markdownSection(message);
                                               }
                                               return {};
                                             });
  if (!read) return read.error();
  if (json) {
    result["session"]["messages"] = std::move(messages);
  } else {
    result["content"] = std::move(content);
  }
  return result;
}

KnowledgeResult<std::string> sessionsExportText(KnowledgeRuntime& runtime,
                                                const CommandInput& input) {
  KnowledgeResult<ExportRequest> request = exportRequest(runtime, input);
  if (!request) return request.error();
  const Json document = exportDocument(request.value());
  SessionQueries queries(runtime.database());
  const bool json = request.value().format == "json";
  return printStreamed(
      document, &largeValue(request.value(), document),
      [&](StreamedText& out, int depth) -> KnowledgeStatus {
        if (!json) {
          // One string literal, escaped part by part as the messages come.
          out.text() += '"';
          appendJsonStringContent(out.text(), markdownHeading(request.value().header));
          KnowledgeStatus read = queries.forEachMessage(
              request.value().key, request.value().tail, [&](Json message) -> KnowledgeStatus {
                appendJsonStringContent(out.text(), markdownSection(message));
                out.settle();
                return {};
              });
          out.text() += '"';
          return read;
        }
        return appendStreamedArray(out, depth, [&](const auto& element) {
          return queries.forEachMessage(request.value().key, request.value().tail, element);
        });
      });
}

}  // namespace orvanel::knowledge
