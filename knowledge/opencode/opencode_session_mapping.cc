// The mapping from OpenCode rows to canonical sessions, messages and blocks, shared by the
// database reader and the reader of translated documents.
#include "knowledge/opencode/opencode_session_mapping.h"

#include <time.h>

#include <charconv>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "knowledge/model/canonical_json.h"

namespace orvanel::knowledge::OpenCodeReader {
namespace {

// An empty array passes; a null pointer, a non-array or a single element of another kind fails the
// whole list.
bool isArrayOfObjects(const Json* value) {
  if (value == nullptr || !value->is_array()) return false;
  for (const Json& element : *value) {
    if (!element.is_object()) return false;
  }
  return true;
}

// Broken JSON and valid JSON that is no object, such as [] or 5, give the same empty result, which
// parseSession counts as one skipped record.
std::optional<Json> parseObject(const std::string& text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  return std::move(parsed).value();
}

// Brings the type names of stored blocks onto the kinds that blocksForPart gives by itself, so a
// stored "function_call" and a "tool" part both end as "tool_call". A type not listed passes
// through unchanged.
std::string storedKind(const std::string& type) {
  if (type == "reasoning") return "thinking";
  if (type == "tool_use" || type == "function_call") return "tool_call";
  if (type == "tool_result" || type == "function_call_output") return "tool_result";
  return type;
}

CanonicalBlock block(std::int64_t ordinal, std::string kind, std::string text, std::string name,
                     std::string callID, std::string payload) {
  return CanonicalBlock{ordinal,          std::move(kind),   std::move(text),
                        std::move(name),  std::move(callID), std::move(payload)};
}

// Replaces `target` by the metadata's value of `key` when that is a non-empty string.
void override(const Json& metadata, std::string_view key, std::string& target) {
  // An absent key, a non-string and an empty string all come back as "", so a part cannot erase
  // what the message or an earlier part has set.
  const std::string value = string(jsonMember(metadata, key), "");
  if (!value.empty()) target = value;
}

}  // namespace

std::string string(const Json* value, std::string_view fallback) {
  if (value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty()) {
    return value->get<std::string>();
  }
  return std::string(fallback);
}

std::string scalar(const Json* value) {
  if (value == nullptr) return "";
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return value->get<bool>() ? "1" : "0";
  if (value->is_number()) {
    Result<std::string> text = writeJson(*value);
    return text ? std::move(text).value() : std::string();
  }
  return "";
}

// The sign is taken off by hand because std::from_chars does not accept a leading '+'. "+42" gives
// 42, while "-", "4.2" and " 7" give 0.
std::int64_t int64(std::string_view text) {
  if (text.empty()) return 0;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Parsed with its sign so that the most negative value fits.
  const std::string digits = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone can still overflow: 9223372036854775808 is out of range and gives 0, but with a
  // minus sign it fits.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::string iso8601(std::int64_t milliseconds) {
  // int64 gives 0 for unreadable text, so a row without a usable time ends here, as does a
  // negative one. The values 1 to 999 pass and become 1970-01-01T00:00:00Z.
  if (milliseconds < 1) return "0001-01-01T00:00:00Z";
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm utc{};
  // The conversion fails when the year does not fit the tm structure; such a time gets the same
  // text as a missing one.
  if (::gmtime_r(&seconds, &utc) == nullptr) return "0001-01-01T00:00:00Z";
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(buffer, length);
}

std::optional<Json> compatibleBlocks(const Json& metadata) {
  const Json* stored = jsonMember(metadata, "orvanel_blocks");
  // An empty "orvanel_blocks" array already ends the search, so blocksForPart then goes by the
  // part's type and not by another "_blocks" key.
  if (isArrayOfObjects(stored)) return *stored;
  if (!metadata.is_object()) return std::nullopt;
  // The object's keys are sorted, so the first match is the first in sorted order.
  const Json* only = nullptr;
  int matches = 0;
  for (auto it = metadata.begin(); it != metadata.end(); ++it) {
    const std::string& key = it.key();
    // Reached with "orvanel_blocks" only when it is absent or holds something unusable, which must
    // not count as the one alternative.
    if (key == "orvanel_blocks" || !key.ends_with("_blocks")) continue;
    ++matches;
    only = &it.value();
  }
  // Keys are counted whatever they hold, so {"a_blocks": [{}], "b_blocks": 3} has two matches and
  // gives nothing, although only one of them is a usable list.
  if (matches != 1 || !isArrayOfObjects(only)) return std::nullopt;
  return *only;
}

// Stored blocks, when there are any, replace what the part's type would give. Otherwise each block
// carries the canonical JSON of the whole part as its payload, so a call and a result from one
// part share it. parseSession passes the number of blocks gathered so far, which keeps the
// ordinals consecutive across a message's parts.
std::vector<CanonicalBlock> blocksForPart(const Json& part, std::int64_t firstOrdinal) {
  std::vector<CanonicalBlock> blocks;
  const Json* metadata = jsonMember(part, "metadata");
  if (metadata != nullptr && metadata->is_object()) {
    std::optional<Json> stored = compatibleBlocks(*metadata);
    if (stored.has_value() && !stored->empty()) {
      std::int64_t ordinal = firstOrdinal;
      for (const Json& element : *stored) {
        const Json* payload = jsonMember(element, "payload");
        // The payload is the element's own "payload" member or empty text, not the surrounding
        // part. With firstOrdinal 3, two elements get the ordinals 3 and 4.
        blocks.push_back(block(ordinal++, storedKind(string(jsonMember(element, "type"), "unknown")),
                               CanonicalJSON::string(jsonMember(element, "value")),
                               string(jsonMember(element, "name"), ""),
                               string(jsonMember(element, "call_id"), ""),
                               payload != nullptr ? CanonicalJSON::payload(*payload) : ""));
      }
      return blocks;
    }
  }
  const std::string payload = CanonicalJSON::payload(part);
  const std::string type = string(jsonMember(part, "type"), "unknown");
  const std::int64_t n = firstOrdinal;
  if (type == "text") {
    blocks.push_back(block(n, "text", string(jsonMember(part, "text"), ""), "", "", payload));
  } else if (type == "reasoning") {
    blocks.push_back(block(n, "thinking", string(jsonMember(part, "text"), ""), "", "", payload));
  } else if (type == "tool") {
    const Json* found = jsonMember(part, "state");
    // An empty object stands in for a missing or non-object state, so the lookups below need no
    // further checks; such a part becomes a lone tool_call.
    const Json state = found != nullptr && found->is_object() ? *found : Json::object();
    const std::string callID =
        string(jsonMember(part, "callID"), string(jsonMember(part, "call_id"), ""));
    const std::string name = string(jsonMember(part, "tool"), string(jsonMember(part, "name"), ""));
    // A key that is present counts whatever its value: a null output is still a result.
    const Json* result = jsonMember(state, "output");
    if (result == nullptr) result = jsonMember(state, "result");
    // A state with an "output" but no "input" is a result alone (a tool's answer written
    // apart from its call).
    const Json* input = jsonMember(state, "input");
    // The test is on "output", not on `result`: a state with just a "result" gives a call and a
    // result, one with just an "output" the result alone.
    if (input != nullptr || jsonMember(state, "output") == nullptr) {
      blocks.push_back(block(n, "tool_call", CanonicalJSON::string(input), name, callID, payload));
    }
    if (result != nullptr) {
      // `blocks` holds one entry if the call was added and none if not, so the result gets n + 1
      // after a call and n on its own.
      blocks.push_back(block(n + static_cast<std::int64_t>(blocks.size()), "tool_result",
                             CanonicalJSON::string(result), name, callID, payload));
    }
  } else if (type == "tool-invocation") {
    const Json* found = jsonMember(part, "toolInvocation");
    const Json invocation = found != nullptr && found->is_object() ? *found : Json::object();
    const std::string callID = string(jsonMember(invocation, "toolCallId"), "");
    const std::string name = string(jsonMember(invocation, "toolName"), "");
    blocks.push_back(block(n, "tool_call", CanonicalJSON::string(jsonMember(invocation, "args")), name,
                           callID, payload));
    // As with a "tool" part, the key's presence decides, so a null "result" still adds a
    // tool_result.
    if (const Json* result = jsonMember(invocation, "result"); result != nullptr) {
      blocks.push_back(
          block(n + 1, "tool_result", CanonicalJSON::string(result), name, callID, payload));
    }
  } else if (type == "file") {
    const std::string media =
        string(jsonMember(part, "mime"), string(jsonMember(part, "mediaType"), ""));
    blocks.push_back(
        block(n, media.starts_with("image/") ? "image" : "file", "", "", "", payload));
  } else {
    // An unknown type keeps its own name as the block's kind. Its text is "text" when that is a
    // non-empty string, else the canonical form of "content".
    blocks.push_back(block(n, type,
                           string(jsonMember(part, "text"),
                                  CanonicalJSON::string(jsonMember(part, "content"))),
                           "", "", payload));
  }
  return blocks;
}

// Each message's values come from its JSON first and are then overridden by the metadata of its
// parts in turn, so the last part that names a value wins. The row's own id and time serve only
// where neither gave one.
KnowledgeResult<ParsedSession> parseSession(const std::vector<std::string>& row,
                                            const std::vector<OpenCodeMessageRow>& messageRows,
                                            const OpenCodePartGroups& partsByMessage,
                                            const std::string& path, std::int64_t consumedBytes,
                                            const Checkpoint& checkpoint,
                                            std::int64_t* partlessMessages) {
  ParsedSession session;
  // Only a starting value: each message that is kept and has a "cwd" in its "path" replaces it, so
  // the last such message decides.
  session.cwd = row[2];
  static const std::vector<OpenCodeRow> kNoParts;
  for (std::size_t position = 0; position < messageRows.size(); ++position) {
    const OpenCodeMessageRow& messageRow = messageRows[position];
    if (checkpoint) {
      if (KnowledgeStatus passed = checkpoint(); !passed) return passed.error();
    }
    std::optional<Json> data = parseObject(messageRow.data);
    if (!data.has_value()) {
      // The message's parts are not looked at, and `partlessMessages` stays as it is even if there
      // are none. remapSessions relies on this to tell unreadable JSON from a message without
      // parts.
      ++session.skippedRecords;
      continue;
    }
    std::string role = string(jsonMember(*data, "role"), "unknown");
    std::string id = string(jsonMember(*data, "orvanel_id"), "");
    if (id.empty()) id = string(jsonMember(*data, "orvanel_message_id"), "");
    std::string parentID = string(jsonMember(*data, "orvanel_parent_id"), "");
    if (parentID.empty()) parentID = string(jsonMember(*data, "parentID"), "");
    std::string model = string(jsonMember(*data, "orvanel_model"), "");
    std::string timestamp = string(jsonMember(*data, "orvanel_timestamp"), "");
    std::vector<CanonicalBlock> blocks;
    // A user message of nothing but text the program added itself ("synthetic") is context,
    // not something the user said, unless a translation names the message's role.
    bool onlySyntheticText = true;
    bool roleNamed = false;
    // Parts are grouped by the row's id, so the lookup must not use `id`, which the message's JSON
    // may have set to another value.
    auto parts = partsByMessage.find(messageRow.id);
    for (const OpenCodeRow& partRow : parts == partsByMessage.end() ? kNoParts : parts->second) {
      if (checkpoint) {
        if (KnowledgeStatus passed = checkpoint(); !passed) return passed.error();
      }
      std::optional<Json> part = partRow.size() >= 3 ? parseObject(partRow[2]) : std::nullopt;
      if (!part.has_value()) {
        ++session.skippedRecords;
        continue;
      }
      const Json* synthetic = jsonMember(*part, "synthetic");
      // Once false, this stays false: a part of another type, or one whose "synthetic" is not the
      // boolean true, settles it for the message.
      onlySyntheticText = onlySyntheticText && string(jsonMember(*part, "type"), "") == "text" &&
                          synthetic != nullptr && synthetic->is_boolean() && synthetic->get<bool>();
      if (const Json* metadata = jsonMember(*part, "metadata");
          metadata != nullptr && metadata->is_object()) {
        // Kept apart from `role`, because a role named "user" by the metadata could not be told
        // from the message's own "user" afterwards.
        roleNamed = roleNamed || !string(jsonMember(*metadata, "orvanel_role"), "").empty();
        override(*metadata, "orvanel_role", role);
        override(*metadata, "orvanel_message_id", id);
        // Applied after "orvanel_message_id" so that "orvanel_id" wins when a part has both, the
        // same preference as for the message's JSON above.
        override(*metadata, "orvanel_id", id);
        override(*metadata, "orvanel_parent_id", parentID);
        override(*metadata, "orvanel_model", model);
        override(*metadata, "orvanel_timestamp", timestamp);
      }
      std::vector<CanonicalBlock> more =
          blocksForPart(*part, static_cast<std::int64_t>(blocks.size()));
      for (CanonicalBlock& each : more) blocks.push_back(std::move(each));
    }
    // Must wait until the last part is read, since any part can name the role or turn out not to
    // be synthetic.
    if (role == "user" && !roleNamed && onlySyntheticText) role = "system";
    if (blocks.empty()) {
      ++session.skippedRecords;
      // Having a group of parts is what counts, not having readable ones. A message with two
      // unreadable parts adds three to skippedRecords, one for each part and one for itself, and
      // nothing here.
      if (partlessMessages != nullptr && parts == partsByMessage.end()) ++*partlessMessages;
      continue;
    }
    if (const Json* where = jsonMember(*data, "path"); where != nullptr && where->is_object()) {
      const std::string cwd = string(jsonMember(*where, "cwd"), "");
      if (!cwd.empty()) session.cwd = cwd;
    }
    if (model.empty()) {
      const std::string provider = string(jsonMember(*data, "providerID"), "");
      const std::string modelID = string(jsonMember(*data, "modelID"), "");
      // With one of the two empty, joining them gives just the other, without a stray slash: "a"
      // and "b" give "a/b", "" and "b" give "b".
      model = provider.empty() || modelID.empty() ? provider + modelID : provider + "/" + modelID;
    }
    TranscriptMessage message;
    message.id = id.empty() ? messageRow.id : id;
    message.parentID = std::move(parentID);
    message.ordinal = static_cast<std::int64_t>(position);
    message.timestamp =
        timestamp.empty() ? iso8601(int64(messageRow.timeCreated)) : std::move(timestamp);
    message.role = std::move(role);
    message.model = std::move(model);
    message.blocks = std::move(blocks);
    session.messages.push_back(std::move(message));
  }
  session.id = row[0];
  session.provider = Provider::kOpencode;
  // The path is part of the key, so the same session id read from two databases gives two keys.
  session.key = "opencode:" + session.id + ":" + path;
  session.path = path;
  session.startedAt = iso8601(int64(row[4]));
  session.updatedAt = iso8601(int64(row[5]));
  session.title = row[3].empty() ? session.id : row[3];
  session.parentSessionID = row[1];
  // Built as a Json value rather than by joining texts, so quotes or backslashes in the parent id
  // are escaped.
  session.lineageJSON =
      row[1].empty() ? "{}" : CanonicalJSON::payload(Json{{"parent_id", row[1]}});
  session.consumedBytes = consumedBytes;
  return session;
}

}  // namespace orvanel::knowledge::OpenCodeReader
