// The provider mappers: one relevant record to one canonical message.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "knowledge/model/canonical_json.h"
#include "knowledge/readers/provider_rows.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge::TranscriptParser {
namespace {

// The gate for Claude, Grok and Antigravity records: a record whose role is not listed gives no
// message. codexMessage does not ask it, so a Codex message item keeps the role it names, or
// "unknown" when it names none.
bool isCanonicalRole(const std::string& role) {
  return role == "user" || role == "assistant" || role == "tool" || role == "system" ||
         role == "developer";
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An empty string stands for a field the block does not have. The five text parameters share one
// type, so a swapped pair still compiles: the order is kind, text, name, call id, payload.
CanonicalBlock block(std::int64_t ordinal, std::string kind, std::string text,
                     std::string name = "", std::string callID = "", std::string payload = "") {
  return CanonicalBlock{ordinal,         std::move(kind),   std::move(text),
                        std::move(name), std::move(callID), std::move(payload)};
}

// The payload of an element or Codex payload: its "orvanel_source_payload" when present.
std::string sourcePayload(const Json& object) {
  if (const Json* source = jsonMember(object, "orvanel_source_payload")) {
    return CanonicalJSON::payload(*source);
  }
  return CanonicalJSON::payload(object);
}

// The payload of a reasoning item without its encrypted content, which is never stored.
std::string reasoningPayload(const Json& item) {
  const Json* source = jsonMember(item, "orvanel_source_payload");
  // A copy, so that the erase below leaves the caller's record as it was. The wrapped source may
  // be something other than an object, which has no key to erase.
  Json kept = source != nullptr ? *source : item;
  if (kept.is_object()) kept.erase("encrypted_content");
  return CanonicalJSON::payload(kept);
}

// Maps one entry of a content array to a block. Plain text becomes a text block without payload;
// an entry that is neither text nor an object gives nothing. An object without a usable "type" is
// taken as "unknown" and handled by the last branch.
std::optional<CanonicalBlock> elementBlock(const Json& element, std::int64_t index) {
  if (element.is_string()) return block(index, "text", element.get<std::string>());
  if (!element.is_object()) return std::nullopt;
  const std::string type = string(jsonMember(element, "type"), "unknown");
  const std::string payload = sourcePayload(element);
  const std::string kindOverride = string(jsonMember(element, "orvanel_kind"));
  CanonicalBlock result;
  if (type == "input_text" || type == "output_text" || type == "text" || type == "summary_text") {
    result = block(index, "text", string(jsonMember(element, "text")));
  } else if (type == "thinking" || type == "reasoning") {
    result = block(index, "thinking",
                   string(jsonMember(element, "thinking"), string(jsonMember(element, "text"))));
  } else if (type == "tool_use" || type == "function_call" || type == "custom_tool_call") {
    // Chosen by presence, not by content: an "input" of {} is used even when "arguments" is there
    // too.
    const Json* input = jsonMember(element, "input");
    result = block(index, "tool_call",
                   CanonicalJSON::string(input ? input : jsonMember(element, "arguments")),
                   string(jsonMember(element, "name")),
                   string(jsonMember(element, "id"), string(jsonMember(element, "call_id"))));
  } else if (type == "tool_result" || type == "function_call_output" ||
             type == "custom_tool_call_output") {
    // The same rule as for calls: "content" if present, else "output". The name stays empty; a
    // result is tied to its call by the call id alone.
    const Json* content = jsonMember(element, "content");
    result = block(index, "tool_result",
                   CanonicalJSON::string(content ? content : jsonMember(element, "output")), "",
                   string(jsonMember(element, "tool_use_id"), string(jsonMember(element, "call_id"))));
  } else if (type == "input_image" || type == "image" || type == "image_url") {
    // The block's text is empty; what the element says about the image is kept in the payload.
    result = block(index, "image", "");
  } else {
    // A type not listed above becomes the block's kind unchanged, and its text is whatever
    // extractContent finds, trimmed, unlike the text branch, which keeps the text as it is.
    result = block(index, type, extractContent(jsonMember(element, "content")));
  }
  // Must come before the payload is chosen: the next line tests the final kind, so an element
  // turned into "thinking" by its override also loses its encrypted content.
  if (!kindOverride.empty()) result.kind = kindOverride;
  result.payloadJSON = result.kind == "thinking" ? reasoningPayload(element) : payload;
  return result;
}

// Whether a user record is context the program injected (the working environment, the
// user's standing instructions, Grok's user details) rather than something the user typed:
// its first text block opens with one of those tags.
bool isInjectedUserContext(const std::vector<CanonicalBlock>& blocks) {
  // The first text block decides alone. Blocks of other kinds before it are passed over, and a tag
  // that opens a later text block does not count.
  for (const CanonicalBlock& candidate : blocks) {
    if (candidate.kind != "text") continue;
    std::string_view text = candidate.text;
    // Indentation or a line break before the tag does not hide it: "\n <user_info>" still matches.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' ||
                             text.front() == '\t')) {
      text.remove_prefix(1);
    }
    return text.starts_with("<environment_context>") || text.starts_with("<user_instructions>") ||
           text.starts_with("<user_info>");
  }
  return false;
}

// Translates the type of a mirrored block to the store's kinds. Types without a case here, "text"
// among them, pass through unchanged.
std::string mirroredKind(const std::string& type) {
  if (type == "reasoning") return "thinking";
  if (type == "tool_use" || type == "function_call") return "tool_call";
  if (type == "tool_result" || type == "function_call_output") return "tool_result";
  return type;
}

TranscriptMessage makeMessage(std::string id, std::string parentID, std::int64_t ordinal,
                              std::string timestamp, std::string role, std::string model,
                              std::vector<CanonicalBlock> blocks) {
  return TranscriptMessage{std::move(id),        std::move(parentID), ordinal,
                           std::move(timestamp), std::move(role),     std::move(model),
                           std::move(blocks)};
}

}  // namespace

// Empty text counts as missing, just like a null pointer or a value that is not text. Nested calls
// therefore form a chain in which the first non-empty text wins. Where an empty value has a
// meaning of its own, as with the parent id in claudeMessage, this function cannot be used.
std::string string(const Json* value, const std::string& fallback) {
  if (value != nullptr && value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    if (!text.empty()) return text;
  }
  return fallback;
}

// Looks for the exact key first, then for a key that merely ends in `suffix`, and accepts that one
// only if it is the sole match. For the suffix "_role", a record with just "x_role" gives its
// value, while one with "x_role" and "y_role" gives nullptr, as neither can be preferred.
const Json* compatibilityValue(const Json& record, std::string_view canonical,
                               std::string_view suffix) {
  if (const Json* exact = jsonMember(record, canonical)) return exact;
  if (!record.is_object()) return nullptr;
  const Json* only = nullptr;
  int candidates = 0;
  // Runs through every key without stopping at a match, because a second match has to be noticed.
  for (auto item = record.begin(); item != record.end(); ++item) {
    if (!endsWith(item.key(), suffix)) continue;
    ++candidates;
    only = &item.value();
  }
  return candidates == 1 ? only : nullptr;
}

// Strips Unicode white space from both ends, working in byte offsets of the UTF-8 text. A
// malformed sequence decodes to a negative value and ends the trimming on that side, so broken
// bytes are kept.
std::string trimmed(std::string_view text) {
  auto isSpace = [](UChar32 c) { return u_isUWhiteSpace(c) || c == '\n' || c == '\r'; };
  std::int32_t begin = 0;
  const std::int32_t length = static_cast<std::int32_t>(text.size());
  while (begin < length) {
    // `begin` moves only after the character proved to be a space; the macro advances its index in
    // any case, so it works on a copy.
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(text.data(), next, length, c);
    if (c < 0 || !isSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  // Stops at `begin`. Text made of spaces alone has `begin` at its end already, so this loop does
  // not run and the result is empty.
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(text.data(), begin, previous, c);
    if (c < 0 || !isSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(begin, end - begin));
}

// Flattens content to one string. Parts are joined by a line break and only the outer ends are
// trimmed; a part without text adds no blank line. For example "a ", {"text": "b\n"} and an image
// part give "a \nb".
std::string extractContent(const Json* value) {
  if (value == nullptr) return "";
  if (value->is_string()) return trimmed(value->get_ref<const std::string&>());
  if (!value->is_array()) return "";
  std::string joined;
  for (const Json& element : *value) {
    std::string piece;
    if (element.is_string()) {
      piece = element.get<std::string>();
    } else if (const Json* text = jsonMember(element, "text"); text && text->is_string()) {
      piece = text->get<std::string>();
    }
    if (piece.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += piece;
  }
  return trimmed(joined);
}

// Turns a message's content into blocks. Plain text becomes a single untrimmed block; empty text,
// and any value that is neither text nor an array, gives an empty list, which the message builders
// here take as "no message".
std::vector<CanonicalBlock> contentBlocks(const Json* value) {
  std::vector<CanonicalBlock> blocks;
  if (value == nullptr) return blocks;
  if (value->is_string()) {
    if (!value->get_ref<const std::string&>().empty()) {
      blocks.push_back(block(0, "text", value->get<std::string>()));
    }
    return blocks;
  }
  if (!value->is_array()) return blocks;
  std::int64_t index = 0;
  for (const Json& element : *value) {
    if (std::optional<CanonicalBlock> made = elementBlock(element, index)) {
      blocks.push_back(std::move(*made));
    }
    // Counts entries, not blocks, so an ordinal is the entry's place in the source array: "a", 5,
    // "b" give the ordinals 0 and 2. Code that appends more blocks must go through nextOrdinal.
    ++index;
  }
  return blocks;
}

// All or nothing: a list that is empty or has a single entry that is not an object is ignored as a
// whole, and `fallback` is used as plain text. In this file a call passes either a checked list or
// a fallback, and nullptr for the other.
std::vector<CanonicalBlock> mirroredBlocks(const Json* value, const Json* fallback) {
  std::vector<CanonicalBlock> blocks;
  bool allObjects = value != nullptr && value->is_array() && !value->empty();
  if (allObjects) {
    for (const Json& element : *value) allObjects = allObjects && element.is_object();
  }
  if (allObjects) {
    std::int64_t index = 0;
    for (const Json& object : *value) {
      // Unlike sourcePayload, nothing stands in for a missing payload: the block's payload is then
      // empty, not the mirrored entry itself.
      const Json* payload = jsonMember(object, "payload");
      blocks.push_back(block(index++, mirroredKind(string(jsonMember(object, "type"), "unknown")),
                             CanonicalJSON::string(jsonMember(object, "value")),
                             string(jsonMember(object, "name")), string(jsonMember(object, "call_id")),
                             payload ? CanonicalJSON::payload(*payload) : ""));
    }
    return blocks;
  }
  std::string text = CanonicalJSON::string(fallback);
  if (!text.empty()) blocks.push_back(block(0, "text", std::move(text)));
  return blocks;
}

std::string recordTime(const Json& record) { return string(jsonMember(record, "timestamp")); }

// The translated time wins, then "timestamp". A lone key ending in "_ts" under another name is
// accepted too.
std::string grokRecordTime(const Json& record) {
  return string(compatibilityValue(record, "orvanel_ts", "_ts"), recordTime(record));
}

std::string antigravityRecordTime(const Json& record) {
  return string(jsonMember(record, "created_at"), recordTime(record));
}

// Each provider's row names the function that knows its time keys, so a new provider is added
// there and not here.
std::string recordTimestamp(const Json& record, Provider provider) {
  return providerRow(provider).recordTimestamp(record);
}

// An empty result means the record is no message event. A non-empty one also guarantees that
// "payload" is an object, which codexMessage relies on.
std::string codexEventRole(const Json& record) {
  if (string(jsonMember(record, "type")) != "event_msg") return "";
  const Json* payload = jsonMember(record, "payload");
  if (payload == nullptr || !payload->is_object()) return "";
  const std::string type = string(jsonMember(*payload, "type"));
  if (type == "user_message") return "user";
  if (type == "agent_message") return "assistant";
  return "";
}

namespace {

// The text of a flat message line: its "content", else its "message", each when it is
// non-empty text or a non-empty list of parts; nullptr when neither is.
const Json* flatMessageText(const Json& record) {
  // An empty "content" does not block "message": {"content": "", "message": "hi"} gives "hi". The
  // returned pointer leads into `record` and lives no longer than it.
  for (const char* key : {"content", "message"}) {
    const Json* value = jsonMember(record, key);
    if (value == nullptr) continue;
    if (value->is_string() ? !value->get_ref<const std::string&>().empty() : value->is_array() && !value->empty())
      return value;
  }
  return nullptr;
}

}  // namespace

// Either key shows that the record already has an envelope, so codexEnvelope must not wrap it a
// second time.
bool isPlacedCodexRecord(const Json& record) {
  return jsonMember(record, "payload") != nullptr || jsonMember(record, "record_type") != nullptr;
}

// Brings flat transcript lines into the envelope form that codexMessage and
// authoritativeCodexMetadata read. A line it cannot place comes back unchanged. Wrapped records
// carry a "payload", so running the result through again changes nothing.
Json codexEnvelope(Json record) {
  if (!record.is_object() || isPlacedCodexRecord(record)) return record;
  const std::string type = string(jsonMember(record, "type"));
  const Json* timestamp = jsonMember(record, "timestamp");
  if (timestamp == nullptr) timestamp = jsonMember(record, "created_at");
  // `timestamp` points into `record` and is read when the lambda runs, so `record` has to stay
  // intact until then. That is why the cases below pass copies and do not move it.
  const auto wrapped = [&](const char* envelope, Json payload) {
    Json result{{"type", envelope}, {"payload", std::move(payload)}};
    if (timestamp != nullptr) result["timestamp"] = *timestamp;
    return result;
  };
  if (type == "message") {
    const Json* text = flatMessageText(record);
    if (text == nullptr) return record;
    Json item = record;
    // The comparison of pointers tells which key the text came from. Text found under "message" is
    // copied to "content", the key codexMessage reads.
    if (text != jsonMember(record, "content")) item["content"] = *text;
    return wrapped("response_item", std::move(item));
  }
  if (type == "reasoning" || type == "function_call" || type == "function_call_output" ||
      type == "custom_tool_call" || type == "custom_tool_call_output") {
    // These lines already have the shape of a payload. Their "type" stays inside it, where
    // codexMessage picks the kind of block by it.
    return wrapped("response_item", record);
  }
  if (type == "tool_call") {
    // Rebuilt under the names codexMessage knows: {"type": "tool_call", "function": "ls",
    // "call_id": "c1"} becomes a "function_call" with name "ls" and the same call id. Keys not
    // copied here do not reach the payload.
    Json call{{"type", "function_call"},
              {"name", string(jsonMember(record, "function"), string(jsonMember(record, "name")))}};
    if (const Json* arguments = jsonMember(record, "arguments")) call["arguments"] = *arguments;
    if (const Json* id = jsonMember(record, "call_id")) call["call_id"] = *id;
    return wrapped("response_item", std::move(call));
  }
  if (type == "tool_result") {
    // The counterpart for results: "result" is renamed "output", and the call id is kept so that
    // the result still finds its call.
    Json output{{"type", "function_call_output"}};
    if (const Json* result = jsonMember(record, "result")) output["output"] = *result;
    if (const Json* id = jsonMember(record, "call_id")) output["call_id"] = *id;
    return wrapped("response_item", std::move(output));
  }
  // From here on the record is judged by its shape, which is done only for records that name no
  // type.
  if (!type.empty()) return record;
  if (const Json* role = jsonMember(record, "role"); role != nullptr && role->is_string()) {
    const Json* content = flatMessageText(record);
    if (content == nullptr) return record;
    Json message{{"type", "message"}, {"role", *role}};
    if (content->is_string()) {
      // Both part types end as a text block in elementBlock; the choice keeps to the convention
      // that assistant text is output and other text is input.
      const char* part = role->get_ref<const std::string&>() == "assistant" ? "output_text" : "input_text";
      // The braces build an array of one object with two members. With one level fewer it would be
      // an array of two pairs, which elementBlock could not read.
      message["content"] = Json::array({{{"type", part}, {"text", *content}}});
    } else {
      message["content"] = *content;
    }
    if (const Json* model = jsonMember(record, "model")) message["model"] = *model;
    return wrapped("response_item", std::move(message));
  }
  // Tested after the role, since a flat message may carry an id and a time as well. Only those two
  // values go into the payload, so metadata made from such a line has no working directory or
  // parent.
  if (const Json* id = jsonMember(record, "id"); id != nullptr && id->is_string() && timestamp != nullptr) {
    Json meta{{"id", *id}, {"timestamp", *timestamp}};
    return wrapped("session_meta", std::move(meta));
  }
  return record;
}

// Only a JSON true counts; the text "true" or the number 1 does not.
bool codexContinues(const Json& record) {
  if (string(jsonMember(record, "type")) != "response_item") return false;
  const Json* payload = jsonMember(record, "payload");
  if (payload == nullptr || !payload->is_object()) return false;
  const Json* continues = jsonMember(*payload, "orvanel_continues");
  return continues != nullptr && continues->is_boolean() && continues->get<bool>();
}

// Reads two kinds of record: a message event gives one text block, a response item gives blocks by
// its payload's type. Anything else gives nothing, including a flat line that has not been through
// codexEnvelope.
std::optional<TranscriptMessage> codexMessage(const Json& record, std::int64_t ordinal,
                                              const std::string& timestamp) {
  if (const std::string role = codexEventRole(record); !role.empty()) {
    // The dereference holds because codexEventRole gives a role only after it has found the
    // payload to be an object.
    const Json& payload = *jsonMember(record, "payload");
    std::string text = string(jsonMember(payload, "message"));
    if (text.empty()) return std::nullopt;
    std::vector<CanonicalBlock> blocks;
    blocks.push_back(block(0, "text", std::move(text), "", "", CanonicalJSON::payload(payload)));
    // The id is made from the ordinal, so it stays the same between readings only if the caller
    // numbers the records the same way.
    return makeMessage("codex-" + std::to_string(ordinal), "", ordinal, timestamp, role, "",
                       std::move(blocks));
  }
  if (string(jsonMember(record, "type")) != "response_item") return std::nullopt;
  const Json* payload = jsonMember(record, "payload");
  if (payload == nullptr || !payload->is_object()) return std::nullopt;
  const std::string ptype = string(jsonMember(*payload, "type"));
  const std::string blockPayload = sourcePayload(*payload);
  std::string role;
  std::vector<CanonicalBlock> blocks;
  if (ptype == "message") {
    role = string(jsonMember(*payload, "role"), "unknown");
    blocks = contentBlocks(jsonMember(*payload, "content"));
    // Decided on the finished blocks, so that text given as a string and text given in parts are
    // judged alike.
    if (role == "user" && isInjectedUserContext(blocks)) role = "system";
  } else if (ptype == "reasoning") {
    role = "assistant";
    // Takes reasoningPayload rather than `blockPayload`, which would still hold the encrypted
    // content. An item without a summary gives a block with empty text, not an empty list.
    blocks.push_back(block(0, "thinking", extractContent(jsonMember(*payload, "summary")), "", "",
                           reasoningPayload(*payload)));
  } else if (ptype == "function_call" || ptype == "custom_tool_call") {
    role = "assistant";
    // By presence again: "arguments" if there, else "input".
    const Json* arguments = jsonMember(*payload, "arguments");
    blocks.push_back(block(
        0, "tool_call", CanonicalJSON::string(arguments ? arguments : jsonMember(*payload, "input")),
        string(jsonMember(*payload, "name")), string(jsonMember(*payload, "call_id")), blockPayload));
  } else if (ptype == "function_call_output" || ptype == "custom_tool_call_output") {
    role = "tool";
    blocks.push_back(block(0, "tool_result", CanonicalJSON::string(jsonMember(*payload, "output")), "",
                           string(jsonMember(*payload, "call_id")), blockPayload));
  } else {
    return std::nullopt;
  }
  // Only a "message" item can get here without blocks, when its content is empty or unusable; each
  // other accepted type has pushed exactly one.
  if (blocks.empty()) return std::nullopt;
  // A translated item keeps a role other than its type's in its own key.
  if (ptype != "message") role = string(jsonMember(*payload, "orvanel_role"), role);
  // What a translation recorded ("orvanel_" keys) goes before the item's own time and model. An
  // item without an id gets one from its ordinal, such as "codex-7".
  return makeMessage(string(jsonMember(*payload, "id"), "codex-" + std::to_string(ordinal)),
                     string(jsonMember(*payload, "orvanel_parent_id")), ordinal,
                     string(jsonMember(*payload, "orvanel_timestamp"), timestamp), role,
                     string(jsonMember(*payload, "orvanel_model"), string(jsonMember(*payload, "model"))),
                     std::move(blocks));
}

// Accepts "user" and "assistant" records, and "system" ones that bear a translated role. The body
// sits in "message", while identity, parent and time are read from the record around it.
std::optional<TranscriptMessage> claudeMessage(const Json& record, std::int64_t ordinal,
                                               const std::string& timestamp) {
  const std::string type = string(jsonMember(record, "type"));
  const Json* translatedRole = jsonMember(record, "orvanel_role");
  // Claude Code's own system records are bookkeeping; a translated one is a message.
  const bool translatedSystem = type == "system" && translatedRole != nullptr;
  if (type != "user" && type != "assistant" && !translatedSystem) return std::nullopt;
  const Json* message = jsonMember(record, "message");
  if (message == nullptr || !message->is_object()) return std::nullopt;
  // The translated role wins, else the record's type. A "role" inside "message" is not consulted.
  const std::string role = string(translatedRole, type);
  if (!isCanonicalRole(role)) return std::nullopt;
  std::vector<CanonicalBlock> blocks = contentBlocks(jsonMember(*message, "content"));
  if (blocks.empty()) return std::nullopt;
  // A translation links every record to the one before it, as Claude Code does, and keeps
  // the message's own parent (empty for none) in "orvanel_parent_id".
  const Json* translatedParent = jsonMember(record, "orvanel_parent_id");
  // Tests for presence instead of calling string() on both keys: an empty "orvanel_parent_id" says
  // that there is no parent, and string() would pass it over and return "parentUuid".
  std::string parentID = translatedParent != nullptr && translatedParent->is_string()
                             ? translatedParent->get<std::string>()
                             : string(jsonMember(record, "parentUuid"));
  // The id falls back from the record's "uuid" to the message's "id" and then to the ordinal. The
  // model goes from the translated one to the message's and then the record's.
  return makeMessage(
      string(jsonMember(record, "uuid"),
             string(jsonMember(*message, "id"), "claude-" + std::to_string(ordinal))),
      std::move(parentID), ordinal,
      string(jsonMember(record, "orvanel_timestamp"), timestamp), role,
      string(jsonMember(record, "orvanel_model"),
             string(jsonMember(*message, "model"), string(jsonMember(record, "model")))),
      std::move(blocks));
}

namespace {

// Whether the value is a block list mirrored by the session translation.
bool isMirroredList(const Json* value) {
  // The same test that mirroredBlocks makes. Asking it first lets the callers choose their own way
  // of reading the record when no mirrored list is there, instead of getting an empty result.
  if (value == nullptr || !value->is_array() || value->empty()) return false;
  for (const Json& element : *value) {
    if (!element.is_object()) return false;
  }
  return true;
}

// The next free block ordinal after `blocks` (their ordinals may have gaps).
std::int64_t nextOrdinal(const std::vector<CanonicalBlock>& blocks) {
  // Relies on the blocks being in ascending order. After the ordinals 0 and 2 it gives 3, where
  // the number of blocks would give 2 a second time.
  return blocks.empty() ? 0 : blocks.back().ordinal + 1;
}

// The common last step for Grok and Antigravity records, which both keep their id, model and
// translated parent under the same keys. No blocks means no message.
std::optional<TranscriptMessage> recordMessage(const Json& record, std::int64_t ordinal,
                                               const std::string& timestamp,
                                               const std::string& role,
                                               const std::string& idPrefix,
                                               std::vector<CanonicalBlock> blocks) {
  if (!isCanonicalRole(role) || blocks.empty()) return std::nullopt;
  return makeMessage(string(jsonMember(record, "id"), idPrefix + std::to_string(ordinal)),
                     string(jsonMember(record, "orvanel_parent_id")), ordinal, timestamp, role,
                     string(jsonMember(record, "model_id")), std::move(blocks));
}

// A Grok record's blocks when the translation mirrored none: its content (text, or an
// array of parts read as the other readers read content arrays), then one tool-call block
// per "tool_calls" entry; a tool result's output; a reasoning record's summary.
std::vector<CanonicalBlock> grokBlocks(const Json& record, const std::string& type) {
  std::vector<CanonicalBlock> blocks;
  const Json* content = jsonMember(record, "content");
  if (type == "tool_result") {
    // An array is joined to plain text; any other content goes through CanonicalJSON::string.
    // Either way one block is made, so a result with empty output still gives a message.
    std::string text = content != nullptr && content->is_array() ? extractContent(content)
                                                                  : CanonicalJSON::string(content);
    blocks.push_back(block(0, "tool_result", std::move(text), "",
                           string(jsonMember(record, "tool_call_id")),
                           CanonicalJSON::payload(record)));
    return blocks;
  }
  if (type == "reasoning") {
    std::string text = extractContent(jsonMember(record, "summary"));
    // Without a readable summary there are no blocks, and so no message. Here Grok differs from
    // codexMessage, which keeps such an item with empty text.
    if (text.empty()) return blocks;
    // The encrypted reasoning stays out of the store.
    Json kept = record;
    kept.erase("encrypted_content");
    blocks.push_back(block(0, "thinking", std::move(text), "", "", CanonicalJSON::payload(kept)));
    return blocks;
  }
  if (content != nullptr && content->is_array()) {
    blocks = contentBlocks(content);
  } else {
    // Called for its fallback alone: one text block, or none when the content comes out empty.
    blocks = mirroredBlocks(nullptr, content);
  }
  if (const Json* calls = jsonMember(record, "tool_calls"); calls && calls->is_array()) {
    for (const Json& call : *calls) {
      // A skipped call leaves no gap, since the next ordinal is taken from the blocks made so far.
      if (!call.is_object()) continue;
      blocks.push_back(block(nextOrdinal(blocks), "tool_call",
                             CanonicalJSON::string(jsonMember(call, "arguments")),
                             string(jsonMember(call, "name")), string(jsonMember(call, "id")),
                             CanonicalJSON::payload(call)));
    }
  }
  return blocks;
}

// The role of a Grok record without a canonical role: its type, where a tool result is a
// tool message and a reasoning record the assistant's.
std::string grokTypeRole(const Json& record) {
  // Other types are returned as they are: "user" is a role already, while an unknown type fails
  // the role check in grokMessage and the record is dropped.
  const std::string type = string(jsonMember(record, "type"));
  if (type == "tool_result") return "tool";
  if (type == "reasoning") return "assistant";
  return type;
}

// An Antigravity step record's blocks when the translation mirrored none: a planner
// response gives its reasoning, its text and one tool-call block per tool call; a model
// step of another type gives its output as a tool result named by the type; anything else
// its content as text.
std::vector<CanonicalBlock> antigravityBlocks(const Json& record) {
  const std::string source = string(jsonMember(record, "source"));
  const std::string type = string(jsonMember(record, "type"));
  const Json* content = jsonMember(record, "content");
  std::vector<CanonicalBlock> blocks;
  if (source == "MODEL" && type == "PLANNER_RESPONSE") {
    std::string thinking = CanonicalJSON::string(jsonMember(record, "thinking"));
    // Empty parts are left out, and the ordinals close up: without reasoning the text gets ordinal
    // 0, with it 1.
    if (!thinking.empty()) blocks.push_back(block(0, "thinking", std::move(thinking)));
    std::string text = CanonicalJSON::string(content);
    if (!text.empty()) blocks.push_back(block(nextOrdinal(blocks), "text", std::move(text)));
    if (const Json* calls = jsonMember(record, "tool_calls"); calls && calls->is_array()) {
      for (const Json& call : *calls) {
        if (!call.is_object()) continue;
        blocks.push_back(block(nextOrdinal(blocks), "tool_call",
                               CanonicalJSON::string(jsonMember(call, "args")),
                               string(jsonMember(call, "name")), string(jsonMember(call, "id")),
                               CanonicalJSON::payload(call)));
      }
    }
    return blocks;
  }
  // antigravitySourceRole gives these same records the role "tool", so the two conditions have to
  // change together. The step's type goes into the block's name, as there is no call to refer to.
  if (source == "MODEL" && !type.empty()) {
    std::string output = CanonicalJSON::string(content);
    if (!output.empty()) blocks.push_back(block(0, "tool_result", std::move(output), type));
    return blocks;
  }
  return mirroredBlocks(nullptr, content);
}

}  // namespace

// Any source that begins with "USER" is the user. A model step without a type counts as the
// assistant's, which fits antigravityBlocks reading its content as text. Any other source gives an
// empty role, and with it no message unless a translated role is there.
std::string antigravitySourceRole(const Json& record) {
  const std::string source = string(jsonMember(record, "source"));
  if (source.starts_with("USER")) return "user";
  if (source != "MODEL") return "";
  const std::string type = string(jsonMember(record, "type"));
  return type.empty() || type == "PLANNER_RESPONSE" ? "assistant" : "tool";
}

// A translated role goes before the one derived from the record's type, so a translated record
// keeps the role it had.
std::string grokRecordRole(const Json& record) {
  return string(compatibilityValue(record, "orvanel_role", "_role"), grokTypeRole(record));
}

// Mirrored blocks are used when the translation left a valid list, else the record's own fields
// are read. The role is checked first, so no blocks are built for a record that is dropped anyway.
std::optional<TranscriptMessage> grokMessage(const Json& record, std::int64_t ordinal,
                                             const std::string& timestamp) {
  std::string role = grokRecordRole(record);
  if (!isCanonicalRole(role)) return std::nullopt;
  const Json* mirrored = compatibilityValue(record, "orvanel_blocks", "_blocks");
  std::vector<CanonicalBlock> blocks =
      isMirroredList(mirrored) ? mirroredBlocks(mirrored, nullptr)
                               : grokBlocks(record, string(jsonMember(record, "type")));
  // Runs on the final blocks, so it also works for mirrored ones. "system" is itself a canonical
  // role and passes the check in recordMessage.
  if (role == "user" && isInjectedUserContext(blocks)) role = "system";
  return recordMessage(record, ordinal, timestamp, role, "grok-", std::move(blocks));
}

// The same course as grokMessage, with the role derived from the step's source and type when no
// translated one is present.
std::optional<TranscriptMessage> antigravityMessage(const Json& record, std::int64_t ordinal,
                                                    const std::string& timestamp) {
  const std::string role =
      string(compatibilityValue(record, "orvanel_role", "_role"), antigravitySourceRole(record));
  if (!isCanonicalRole(role)) return std::nullopt;
  const Json* mirrored = compatibilityValue(record, "orvanel_blocks", "_blocks");
  std::vector<CanonicalBlock> blocks =
      isMirroredList(mirrored) ? mirroredBlocks(mirrored, nullptr) : antigravityBlocks(record);
  return recordMessage(record, ordinal, timestamp, role, "antigravity-", std::move(blocks));
}

// The single way in for all providers: the row picks the mapper. An empty optional means that the
// record holds no message, which is normal and not an error.
std::optional<TranscriptMessage> message(Provider provider, const Json& record,
                                         std::int64_t ordinal, const std::string& timestamp) {
  return providerRow(provider).message(record, ordinal, timestamp);
}

}  // namespace orvanel::knowledge::TranscriptParser
