// The six translation targets and the metadata envelope they carry.
#include "knowledge/readers/session_translation.h"

#include <ctime>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/sha256.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge::SessionTranslation {
namespace {

constexpr const char* kMetadataKey = "orvanel_translation_metadata";

// The member when it is text, else `fallback`.
std::string textOr(const Json& object, const char* name, const std::string& fallback = "") {
  const Json* value = jsonMember(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : fallback;
}

// The member as stored, or `fallback` when absent.
Json valueOr(const Json& object, const char* name, Json fallback) {
  const Json* value = jsonMember(object, name);
  return value != nullptr ? *value : fallback;
}

std::int64_t ordinalOf(const Json& message) {
  return jsonTruncatedInteger(jsonMember(message, "ordinal")).value_or(0);
}

// The session's messages when they are an array of objects; an empty array otherwise.
Json messagesOf(const Json& session) {
  const Json* messages = jsonMember(session, "messages");
  if (messages == nullptr || !messages->is_array()) return Json::array();
  for (const Json& message : *messages) {
    if (!message.is_object()) return Json::array();
  }
  return *messages;
}

Json blocksOf(const Json& message) {
  const Json* blocks = jsonMember(message, "blocks");
  if (blocks == nullptr || !blocks->is_array()) return Json::array();
  return *blocks;
}

Json sourcePayload(const Json& block) { return valueOr(block, "payload", nullptr); }

Json codexItem(const Json& block, const std::string& role) {
  const std::string kind = textOr(block, "kind", "unknown");
  Json item;
  if (kind == "thinking") {
    item = {{"type", "reasoning"}, {"text", textOr(block, "text")}};
  } else if (kind == "tool_call") {
    item = {{"type", "custom_tool_call"},
            {"call_id", textOr(block, "call_id")},
            {"name", textOr(block, "name")},
            {"input", textOr(block, "text")}};
  } else if (kind == "tool_result") {
    item = {{"type", "custom_tool_call_output"},
            {"call_id", textOr(block, "call_id")},
            {"output", textOr(block, "text")}};
  } else {
    item = {{"type", role == "user" ? "input_text" : "output_text"}, {"text", textOr(block, "text")}};
  }
  item["orvanel_kind"] = kind;
  item["orvanel_source_payload"] = sourcePayload(block);
  return item;
}

// A tool call's input as Claude Code writes it: the JSON object the text holds when the
// text is that object's canonical form (so the reader gives back the same text), else the
// text itself.
Json claudeToolInput(const std::string& text) {
  if (text.empty() || text.front() != '{') return text;
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed || !parsed.value().is_object() || CanonicalJSON::payload(parsed.value()) != text) {
    return text;
  }
  return std::move(parsed).value();
}

// A content item as Claude Code writes it. A tool message's own text is the output of a
// tool, so it travels as a tool result whose "orvanel_kind" gives the kind back.
Json claudeItem(const Json& block, const std::string& role) {
  const std::string kind = textOr(block, "kind", "unknown");
  Json item;
  if (kind == "thinking") {
    item = {{"type", "thinking"}, {"thinking", textOr(block, "text")}};
  } else if (kind == "tool_call") {
    item = {{"type", "tool_use"},
            {"id", textOr(block, "call_id")},
            {"name", textOr(block, "name")},
            {"input", claudeToolInput(textOr(block, "text"))}};
  } else if (kind == "tool_result") {
    item = {{"type", "tool_result"},
            {"tool_use_id", textOr(block, "call_id")},
            {"content", textOr(block, "text")}};
  } else if (role == "tool") {
    item = {{"type", "tool_result"},
            {"tool_use_id", textOr(block, "call_id")},
            {"content", textOr(block, "text")},
            {"orvanel_kind", kind}};
  } else {
    item = {{"type", "text"}, {"text", textOr(block, "text")}, {"orvanel_kind", kind}};
  }
  item["orvanel_source_payload"] = sourcePayload(block);
  return item;
}

// The item Codex writes for a message that is one reasoning, one tool call or one tool
// output: {"type": "reasoning", "summary": [...]}, {"type": "function_call", "name",
// "arguments", "call_id"} or {"type": "function_call_output", "call_id", "output"}. Nothing
// when the message is not one such block the Codex reader gives back unchanged (a block
// at another position, a named tool result, a reasoning with surrounding white space).
std::optional<Json> codexStandaloneItem(const Json& message, const std::string& role) {
  const Json blocks = blocksOf(message);
  if (blocks.size() != 1 || !blocks.front().is_object()) return std::nullopt;
  const Json& block = blocks.front();
  if (jsonTruncatedInteger(jsonMember(block, "ordinal")).value_or(0) != 0) return std::nullopt;
  const std::string kind = textOr(block, "kind");
  const std::string text = textOr(block, "text");
  const bool named = jsonMember(block, "name") != nullptr;
  Json item;
  std::string nativeRole;
  if (kind == "thinking" && !named && jsonMember(block, "call_id") == nullptr &&
      TranscriptParser::trimmed(text) == text) {
    Json summary = Json::array();
    if (!text.empty()) summary.push_back({{"type", "summary_text"}, {"text", text}});
    item = {{"type", "reasoning"}, {"summary", std::move(summary)}, {"content", nullptr}};
    nativeRole = "assistant";
  } else if (kind == "tool_call") {
    item = {{"type", "function_call"},
            {"name", textOr(block, "name")},
            {"arguments", text},
            {"call_id", textOr(block, "call_id")}};
    nativeRole = "assistant";
  } else if (kind == "tool_result" && !named) {
    item = {{"type", "function_call_output"}, {"call_id", textOr(block, "call_id")}, {"output", text}};
    nativeRole = "tool";
  } else {
    return std::nullopt;
  }
  // The reader's role for the item is the native one; another travels in its own key.
  if (role != nativeRole) item["orvanel_role"] = role;
  item["orvanel_source_payload"] = sourcePayload(block);
  return item;
}

// The items Codex writes for a message that both says something and calls or answers tools:
// its other blocks as one "message" item, then one "function_call" item per tool call and
// one "function_call_output" item per tool result, each item after the first marked with
// "orvanel_continues" so that the reader joins them back into one message. Nothing when the
// message is not of that shape: its blocks not at ordinals 0, 1, 2, ..., its tool calls
// and results not after its other blocks (calls before results, so that the program reads
// them in the order the message gives them), a named tool result, or a single item.
std::optional<Json> codexSplitItems(const Json& message, const std::string& role) {
  const Json blocks = blocksOf(message);
  Json content = Json::array();
  Json items = Json::array();
  int stage = 0;  // 0: other blocks, 1: tool calls, 2: tool results
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Json& block = blocks[i];
    if (!block.is_object() ||
        jsonTruncatedInteger(jsonMember(block, "ordinal")).value_or(-1) != static_cast<std::int64_t>(i)) {
      return std::nullopt;
    }
    const std::string kind = textOr(block, "kind");
    const std::string text = textOr(block, "text");
    if (kind == "tool_call") {
      if (stage > 1) return std::nullopt;
      stage = 1;
      items.push_back({{"type", "function_call"},
                       {"name", textOr(block, "name")},
                       {"arguments", text},
                       {"call_id", textOr(block, "call_id")},
                       {"orvanel_source_payload", sourcePayload(block)}});
    } else if (kind == "tool_result") {
      if (jsonMember(block, "name") != nullptr) return std::nullopt;
      stage = 2;
      items.push_back({{"type", "function_call_output"},
                       {"call_id", textOr(block, "call_id")},
                       {"output", text},
                       {"orvanel_source_payload", sourcePayload(block)}});
    } else {
      if (stage > 0) return std::nullopt;
      content.push_back(codexItem(block, role));
    }
  }
  if (items.empty() || (content.empty() && items.size() < 2)) return std::nullopt;
  Json split = Json::array();
  if (!content.empty()) split.push_back({{"type", "message"}, {"role", role}, {"content", std::move(content)}});
  for (Json& item : items) {
    // The reader's role for a tool item is its type's; the message's own travels with it.
    const std::string nativeRole = textOr(item, "type") == "function_call" ? "assistant" : "tool";
    if (split.empty() && role != nativeRole) item["orvanel_role"] = role;
    if (!split.empty()) item["orvanel_continues"] = true;
    split.push_back(std::move(item));
  }
  return split;
}

bool digitsAt(const std::string& text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

int numberAt(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

Json metadataEnvelope(const Json& session, const Json& lineage) {
  Json header = session.is_object() ? session : Json::object();
  header.erase("messages");
  header.erase(kMetadataKey);
  Json lineageHeader = lineage.is_object() ? lineage : Json::object();
  lineageHeader.erase("messages");
  return Json{{"session", std::move(header)}, {"lineage", std::move(lineageHeader)}};
}

std::optional<Json> metadataEnvelope(const std::string& format, const Json& records) {
  const Json* carrier = nullptr;
  if (format == "canonical" || format == "claude" || format == "grok" ||
      format == "antigravity") {
    if (!records.is_array() || records.empty()) return std::nullopt;
    for (const Json& record : records) {
      if (!record.is_object()) return std::nullopt;
    }
    carrier = &records.front();
  } else if (format == "codex") {
    if (!records.is_array() || records.empty()) return std::nullopt;
    for (const Json& record : records) {
      if (!record.is_object()) return std::nullopt;
    }
    for (const Json& record : records) {
      if (textOr(record, "type") == "session_meta") {
        carrier = jsonMember(record, "payload");
        break;
      }
    }
  } else if (format == "opencode") {
    if (!records.is_object()) return std::nullopt;
    carrier = jsonMember(records, "info");
  }
  if (carrier == nullptr || !carrier->is_object()) return std::nullopt;
  const Json* envelope = jsonMember(*carrier, kMetadataKey);
  if (envelope == nullptr || !envelope->is_object()) return std::nullopt;
  return *envelope;
}

KnowledgeResult<std::string> metadataDigest(const Json& envelope) {
  const std::string text = envelope.is_object() ? CanonicalJSON::payload(envelope) : "";
  if (text.empty()) {
    return KnowledgeError{codes::kTranslationInvalid,
                          "Translation metadata is not valid canonical JSON"};
  }
  return sha256(text);
}

std::string stableIdentifier(const std::string& prefix, const std::string& value) {
  return prefix + "_" + sha256(value).substr(0, 24);
}

std::int64_t epochMilliseconds(const std::string& text) {
  // YYYY-MM-DDTHH:MM:SS
  if (!digitsAt(text, 0, 4) || text.size() < 19 || text[4] != '-' || !digitsAt(text, 5, 2) ||
      text[7] != '-' || !digitsAt(text, 8, 2) || text[10] != 'T' || !digitsAt(text, 11, 2) ||
      text[13] != ':' || !digitsAt(text, 14, 2) || text[16] != ':' || !digitsAt(text, 17, 2)) {
    return 0;
  }
  std::size_t at = 19;
  // The fraction as whole milliseconds and how the digits below them compare with half a
  // millisecond (-1 below, 0 exactly, 1 above), so rounding is exact.
  std::int64_t fractionMilliseconds = 0;
  int belowHalf = -1;
  if (at < text.size() && text[at] == '.') {
    const std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      const std::size_t place = at - first;
      const int digit = text[at] - '0';
      if (place < 3) {
        fractionMilliseconds = fractionMilliseconds * 10 + digit;
      } else if (place == 3) {
        belowHalf = digit < 5 ? -1 : (digit > 5 ? 1 : 0);
      } else if (digit != 0 && belowHalf == 0) {
        belowHalf = 1;
      }
      ++at;
    }
    if (at == first) return 0;
    for (std::size_t place = at - first; place < 3; ++place) fractionMilliseconds *= 10;
  }
  int offsetSeconds = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-') && digitsAt(text, at + 1, 2) &&
             at + 3 < text.size() && text[at + 3] == ':' && digitsAt(text, at + 4, 2)) {
    const int sign = text[at] == '+' ? 1 : -1;
    const int hours = numberAt(text, at + 1, 2);
    const int minutes = numberAt(text, at + 4, 2);
    if (hours > 23 || minutes > 59) return 0;
    offsetSeconds = sign * (hours * 3600 + minutes * 60);
    at += 6;
  } else {
    return 0;
  }
  if (at != text.size()) return 0;
  const int month = numberAt(text, 5, 2);
  const int day = numberAt(text, 8, 2);
  const int hour = numberAt(text, 11, 2);
  const int minute = numberAt(text, 14, 2);
  const int second = numberAt(text, 17, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return 0;
  }
  std::tm fields{};
  fields.tm_year = numberAt(text, 0, 4) - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  const std::time_t seconds = ::timegm(&fields);
  // timegm normalizes out-of-range days (February 30th); such a date is not a date.
  if (fields.tm_mday != day || fields.tm_mon != month - 1) return 0;
  const std::int64_t whole =
      (static_cast<std::int64_t>(seconds) - offsetSeconds) * 1000 + fractionMilliseconds;
  // Halves round away from zero: up for an instant after 1970, down before it.
  if (belowHalf > 0 || (belowHalf == 0 && whole >= 0)) return whole + 1;
  return whole;
}

Json canonicalMirrorBlocks(const Json& message) {
  Json mirror = Json::array();
  for (const Json& block : blocksOf(message)) {
    Json entry{{"type", textOr(block, "kind", "unknown")}, {"value", textOr(block, "text")}};
    for (const char* name : {"name", "call_id", "payload"}) {
      if (const Json* value = jsonMember(block, name)) entry[name] = *value;
    }
    mirror.push_back(std::move(entry));
  }
  return mirror;
}

Json translateToCanonical(const Json& session, const Json& lineage) {
  Json record = session.is_object() ? session : Json::object();
  record[kMetadataKey] = metadataEnvelope(session, lineage);
  return Json::array({std::move(record)});
}

Json translateToCodex(const Json& session, const Json& lineage) {
  Json payload{{"id", textOr(session, "id")},
               {"cwd", textOr(session, "cwd")},
               {"source", "orvanel_translation"},
               {kMetadataKey, metadataEnvelope(session, lineage)}};
  if (const std::string parent = textOr(lineage, "parent_session_id"); !parent.empty()) {
    payload["forked_from_id"] = parent;
  }
  if (const Json* fork = jsonMember(lineage, "fork_point_ordinal");
      fork != nullptr && fork->is_number_integer()) {
    payload["forked_from_ordinal_exclusive"] = *fork;
  }
  Json records = Json::array();
  records.push_back(Json{{"type", "session_meta"},
                         {"timestamp", textOr(session, "started_at")},
                         {"payload", std::move(payload)}});
  for (const Json& message : messagesOf(session)) {
    const std::string role = textOr(message, "role", "unknown");
    Json bodies = Json::array();
    if (std::optional<Json> item = codexStandaloneItem(message, role)) {
      bodies.push_back(std::move(*item));
    } else if (std::optional<Json> items = codexSplitItems(message, role)) {
      bodies = std::move(*items);
    } else {
      Json content = Json::array();
      for (const Json& block : blocksOf(message)) content.push_back(codexItem(block, role));
      bodies.push_back({{"type", "message"}, {"role", role}, {"content", std::move(content)}});
    }
    for (Json& body : bodies) {
      body["id"] = textOr(message, "id");
      body["model"] = textOr(message, "model");
      if (const Json* parent = jsonMember(message, "parent_id")) body["orvanel_parent_id"] = *parent;
      records.push_back(Json{{"type", "response_item"},
                             {"timestamp", textOr(message, "timestamp")},
                             {"payload", std::move(body)}});
    }
  }
  return records;
}

namespace {

bool isSpoken(const std::string& kind) {
  return kind != "thinking" && kind != "tool_call" && kind != "tool_result";
}

// The non-empty texts of the message's blocks that `take` picks, one per line.
template <typename Pick>
std::string joinedText(const Json& message, Pick take) {
  std::string text;
  for (const Json& block : blocksOf(message)) {
    const std::string piece = textOr(block, "text");
    if (piece.empty() || !take(textOr(block, "kind", "unknown"))) continue;
    if (!text.empty()) text += "\n";
    text += piece;
  }
  return text;
}

// A message's text as the target program writes it: what its text blocks say, never the
// store's searchable text with its leading kind line. A tool's message says nothing itself.
std::string nativeText(const Json& message) {
  if (textOr(message, "role", "assistant") == "tool") return "";
  return joinedText(message, isSpoken);
}

// The output of the tools a message answers: its tool results, and a tool message's text.
std::string resultText(const Json& message) {
  const bool tool = textOr(message, "role", "assistant") == "tool";
  return joinedText(message, [&](const std::string& kind) {
    return kind == "tool_result" || (tool && isSpoken(kind));
  });
}

std::string thinkingText(const Json& message) {
  return joinedText(message, [](const std::string& kind) { return kind == "thinking"; });
}

// Whether the message is a tool's answer as the target programs see it: a tool message, or
// a message of tool results with nothing said and nothing called (Claude Code's user record
// of a result).
bool answersTools(const Json& message) {
  if (textOr(message, "role", "assistant") == "tool") return true;
  for (const Json& block : blocksOf(message)) {
    if (textOr(block, "kind") == "tool_call") return false;
  }
  return nativeText(message).empty() && !resultText(message).empty();
}

// Whether every block of the message is a reasoning.
bool onlyThinking(const Json& message) {
  const Json blocks = blocksOf(message);
  if (blocks.empty()) return false;
  for (const Json& block : blocks) {
    if (textOr(block, "kind") != "thinking") return false;
  }
  return true;
}

// The call a tool message answers: the call id of its first block that names one.
std::string answeredCallID(const Json& message) {
  for (const Json& block : blocksOf(message)) {
    if (const std::string id = textOr(block, "call_id"); !id.empty()) return id;
  }
  return "";
}

// The message's tool calls as [{"id", "name", `argumentsKey`: the call's text}].
Json toolCalls(const Json& message, const char* argumentsKey) {
  Json calls = Json::array();
  for (const Json& block : blocksOf(message)) {
    if (textOr(block, "kind") != "tool_call") continue;
    calls.push_back({{"id", textOr(block, "call_id")},
                     {"name", textOr(block, "name")},
                     {argumentsKey, textOr(block, "text")}});
  }
  return calls;
}

}  // namespace

Json translateToClaude(const Json& session, const Json& lineage) {
  Json records = Json::array();
  // Claude Code links each record to the one before it; a message whose own parent differs
  // keeps that parent in "orvanel_parent_id".
  Json previousUuid = nullptr;
  for (const Json& message : messagesOf(session)) {
    const std::string role = textOr(message, "role", "assistant");
    std::string side = "user";
    if (role == "assistant") side = "assistant";
    if (role == "system" || role == "developer") side = "system";
    Json content = Json::array();
    for (const Json& block : blocksOf(message)) content.push_back(claudeItem(block, role));
    const std::string id = textOr(message, "id");
    Json body{{"role", side == "assistant" ? "assistant" : "user"}, {"content", std::move(content)}};
    if (side == "assistant") {
      body["id"] = id;
      body["type"] = "message";
      body["model"] = textOr(message, "model");
    }
    const Json* parent = jsonMember(message, "parent_id");
    const Json parentUuid = parent != nullptr && parent->is_string() ? *parent : previousUuid;
    Json record{{"type", side},
                {"sessionId", textOr(session, "id")},
                {"uuid", id},
                {"parentUuid", parentUuid},
                {"isSidechain", false},
                {"userType", "external"},
                {"timestamp", textOr(message, "timestamp")},
                {"cwd", textOr(session, "cwd")},
                {"message", std::move(body)},
                {"orvanel_role", role},
                {"model", textOr(message, "model")}};
    if (parent == nullptr || !parent->is_string()) {
      if (!parentUuid.is_null()) record["orvanel_parent_id"] = "";
    }
    // Claude Code's own system records carry their text at the top level.
    if (side == "system") record["content"] = nativeText(message);
    if (records.empty()) record[kMetadataKey] = metadataEnvelope(session, lineage);
    previousUuid = id;
    records.push_back(std::move(record));
  }
  return records;
}

Json translateToGrok(const Json& session, const Json& lineage) {
  Json records = Json::array();
  for (const Json& message : messagesOf(session)) {
    const std::string role = textOr(message, "role", "assistant");
    // Grok's own record types: a tool's output is a tool result, context a system record,
    // a reply of reasoning alone a reasoning record; a reply's tool calls are its
    // "tool_calls".
    std::string type = "user";
    if (role == "assistant") type = onlyThinking(message) ? "reasoning" : "assistant";
    if (answersTools(message)) type = "tool_result";
    if (role == "system" || role == "developer") type = "system";
    Json record{{"type", type},
                {"content", type == "tool_result" ? resultText(message) : nativeText(message)},
                {"model_id", textOr(message, "model")},
                {"orvanel_role", role},
                {"orvanel_ts", textOr(message, "timestamp")},
                {"orvanel_message_index", ordinalOf(message)},
                {"orvanel_blocks", canonicalMirrorBlocks(message)},
                {"id", textOr(message, "id")},
                {"orvanel_parent_id", valueOr(message, "parent_id", "")}};
    if (type == "tool_result") record["tool_call_id"] = answeredCallID(message);
    if (type == "reasoning") record["summary"] = thinkingText(message);
    if (Json calls = toolCalls(message, "arguments"); type == "assistant" && !calls.empty()) {
      record["tool_calls"] = std::move(calls);
    }
    if (records.empty()) record[kMetadataKey] = metadataEnvelope(session, lineage);
    records.push_back(std::move(record));
  }
  return records;
}

Json translateToAntigravity(const Json& session, const Json& lineage) {
  Json records = Json::array();
  for (const Json& message : messagesOf(session)) {
    const std::string role = textOr(message, "role", "assistant");
    // Antigravity's own steps: the user's prompt, the planner's reply with its reasoning
    // and tool calls, a tool's step, and the system's bookkeeping.
    std::string type = "PLANNER_RESPONSE";
    std::string source = "MODEL";
    if (role == "system" || role == "developer") {
      type = "SYSTEM_MESSAGE";
      source = "SYSTEM";
    } else if (answersTools(message)) {
      type = "TOOL_RESULT";
    } else if (role == "user") {
      type = "USER_INPUT";
      source = "USER_EXPLICIT";
    }
    Json record{{"type", type},
                {"source", source},
                {"status", "DONE"},
                {"step_index", ordinalOf(message)},
                {"content", type == "TOOL_RESULT" ? resultText(message) : nativeText(message)},
                {"created_at", textOr(message, "timestamp")},
                {"orvanel_role", role},
                {"orvanel_message_index", ordinalOf(message)},
                {"orvanel_blocks", canonicalMirrorBlocks(message)},
                {"id", textOr(message, "id")},
                {"model_id", valueOr(message, "model", "")},
                {"orvanel_parent_id", valueOr(message, "parent_id", "")}};
    if (type == "PLANNER_RESPONSE") {
      if (std::string thinking = thinkingText(message); !thinking.empty()) {
        record["thinking"] = std::move(thinking);
      }
      if (Json calls = toolCalls(message, "args"); !calls.empty()) record["tool_calls"] = std::move(calls);
    }
    if (records.empty()) record[kMetadataKey] = metadataEnvelope(session, lineage);
    records.push_back(std::move(record));
  }
  return records;
}

namespace {

// The mirror of `count` blocks of the message from `first` on, as canonicalMirrorBlocks
// gives them.
Json mirrorOf(const Json& mirror, std::size_t first, std::size_t count) {
  Json part = Json::array();
  for (std::size_t i = first; i < first + count && i < mirror.size(); ++i) part.push_back(mirror[i]);
  return part;
}

// The parts OpenCode writes for a message, each with the mirror of the blocks it stands for
// in "metadata.orvanel_blocks": a "text" part per block of text (marked "synthetic", text
// the program put there itself, for any role but the user's and the assistant's), a
// "reasoning" part per reasoning, and a "tool" part per tool call, whose state holds the
// call's input and, when the result follows it in the message, its output. A tool result
// of its own, and any text of a tool's message, is a "tool" part whose state holds only the
// output. A message without blocks keeps one empty text part.
Json openCodeParts(const Json& message, std::int64_t ms) {
  const std::string role = textOr(message, "role", "assistant");
  const Json blocks = blocksOf(message);
  const Json mirror = canonicalMirrorBlocks(message);
  Json parts = Json::array();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Json& block = blocks[i];
    const std::string kind = textOr(block, "kind", "unknown");
    const std::string text = textOr(block, "text");
    std::size_t covered = 1;
    Json part;
    if (kind == "thinking") {
      part = {{"type", "reasoning"}, {"text", text}, {"time", {{"start", ms}, {"end", ms}}}};
    } else if (kind == "tool_call") {
      Json state{{"status", "running"}, {"input", claudeToolInput(text)}, {"time", {{"start", ms}}}};
      const bool answered = i + 1 < blocks.size() && textOr(blocks[i + 1], "kind") == "tool_result" &&
                            textOr(blocks[i + 1], "call_id") == textOr(block, "call_id");
      if (answered) {
        state = {{"status", "completed"},
                 {"input", std::move(state["input"])},
                 {"output", textOr(blocks[i + 1], "text")},
                 {"title", ""},
                 {"metadata", Json::object()},
                 {"time", {{"start", ms}, {"end", ms}}}};
        covered = 2;
      }
      part = {{"type", "tool"},
              {"callID", textOr(block, "call_id")},
              {"tool", textOr(block, "name")},
              {"state", std::move(state)}};
    } else if (kind == "tool_result" || role == "tool") {
      part = {{"type", "tool"},
              {"callID", textOr(block, "call_id")},
              {"tool", textOr(block, "name")},
              {"state",
               {{"status", "completed"},
                {"output", text},
                {"title", ""},
                {"metadata", Json::object()},
                {"time", {{"start", ms}, {"end", ms}}}}}};
    } else {
      part = {{"type", "text"}, {"text", text}};
      if (role != "user" && role != "assistant") part["synthetic"] = true;
    }
    part["metadata"] = {{"orvanel_blocks", mirrorOf(mirror, i, covered)}};
    parts.push_back(std::move(part));
    i += covered - 1;
  }
  if (parts.empty()) {
    parts.push_back({{"type", "text"}, {"text", ""}, {"metadata", {{"orvanel_blocks", Json::array()}}}});
  }
  return parts;
}

}  // namespace

Json translateToOpenCode(const Json& session, const Json& lineage) {
  const std::string sid = textOr(session, "id", "session");
  const std::string ses = stableIdentifier("ses", sid);
  const std::string cwd = textOr(session, "cwd");
  const std::string startedAt = textOr(session, "started_at");
  const std::int64_t created = epochMilliseconds(startedAt);
  const std::int64_t updated = epochMilliseconds(textOr(session, "updated_at", startedAt));
  Json info{{"id", ses},
            {"projectID", "global"},
            {"directory", cwd},
            {"path", ""},
            {"slug", "orvanel-translation"},
            {"title", "transcoded from Orvanel/" + sid},
            {"version", "orvanel-v1"},
            {"agent", "build"},
            {"cost", 0},
            {"model", {{"id", "orvanel-translation"}, {"providerID", "orvanel"}, {"variant", "default"}}},
            {"summary", {{"additions", 0}, {"deletions", 0}, {"files", 0}}},
            {"time", {{"created", created}, {"updated", updated}}},
            {"tokens",
             {{"input", 0}, {"output", 0}, {"reasoning", 0}, {"cache", {{"read", 0}, {"write", 0}}}}},
            {kMetadataKey, metadataEnvelope(session, lineage)}};
  Json messages = Json::array();
  for (const Json& message : messagesOf(session)) {
    const std::int64_t ordinal = ordinalOf(message);
    const std::string n = std::to_string(ordinal);
    const Json* storedID = jsonMember(message, "id");
    const std::string mid = storedID != nullptr && storedID->is_string()
                                ? storedID->get<std::string>()
                                : stableIdentifier("msg", sid + ":" + n);
    const std::string role = textOr(message, "role", "assistant");
    const std::string timestamp = textOr(message, "timestamp");
    const std::int64_t ms = epochMilliseconds(timestamp);
    Json messageInfo{
        {"id", mid},
        {"sessionID", ses},
        {"role", role == "assistant" ? "assistant" : "user"},
        {"parentID", textOr(message, "parent_id")},
        {"agent", "build"},
        {"mode", "build"},
        {"providerID", ""},
        {"modelID", textOr(message, "model")},
        {"variant", "default"},
        {"path", {{"cwd", cwd}, {"root", cwd}}},
        {"cost", 0},
        {"finish", "stop"},
        {"time", {{"created", ms}, {"completed", ms}}},
        {"tokens",
         {{"input", 0}, {"output", 0}, {"reasoning", 0}, {"total", 0}, {"cache", {{"read", 0}, {"write", 0}}}}}};
    Json parts = openCodeParts(message, ms);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      Json& part = parts[i];
      part["id"] = stableIdentifier("prt", sid + ":" + n + ":" + std::to_string(i));
      part["messageID"] = mid;
      part["sessionID"] = ses;
      if (i == 0) {
        part["metadata"]["orvanel_role"] = role;
        part["metadata"]["orvanel_message_index"] = ordinal;
        part["metadata"]["orvanel_timestamp"] = timestamp;
      }
    }
    messages.push_back(Json{{"info", std::move(messageInfo)}, {"parts", std::move(parts)}});
  }
  return Json{{"info", std::move(info)}, {"messages", std::move(messages)}};
}

}  // namespace orvanel::knowledge::SessionTranslation
