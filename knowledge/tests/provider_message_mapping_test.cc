// The provider mappers: one record to one canonical message, or to none.
#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge {
namespace {

// Parses provider records from JSON text, maps them to canonical messages and compares each result
// as one flat string. A record goes through parsed, then the mapper of its provider, then
// describe, so a single comparison covers the message's fields and all its blocks. Further tests
// check the parts that mapping rests on: the choice of timestamp, the compatibility keys and the
// extraction of text. Test records must be valid JSON, because the parse result is taken without a
// check.
Json parsed(const std::string& text) { return parseJsonDocument(text).value(); }

// "id|parent|role|model|timestamp" and one "ordinal:kind:text:name:callID:payload" per block.
std::string describe(const std::optional<TranscriptMessage>& message) {
  // A record that maps to no message has a text of its own, so the tables can expect it like any
  // other result.
  if (!message) return "none";
  std::string text = message->id + "|" + message->parentID + "|" + message->role + "|" +
                     message->model + "|" + message->timestamp;
  for (const CanonicalBlock& block : message->blocks) {
    // Empty fields keep their colons. A text block "hi" without name, call id or payload reads
    // "[0:text:hi:::]", and a payload follows the last colon.
    text += " [" + std::to_string(block.ordinal) + ":" + block.kind + ":" + block.text + ":" +
            block.name + ":" + block.callID + ":" + block.payloadJSON + "]";
  }
  return text;
}

TEST(ProviderMessageMapping, MapsEachProvidersRecords) {
  struct Case {
    std::string name;
    Provider provider;
    std::string record;
    std::string expected;
  };
  // Payloads are compared as text, so the expected JSON has its keys sorted and its spaces gone,
  // whatever the record looked like. Arguments that arrive as a string are the exception and keep
  // their own spacing. A block's ordinal is its place in the source array: with [text, 5, image]
  // the number gives no block, and the image still gets 2.
  const Case cases[] = {
      {"codex assistant message without an id", Provider::kCodex,
       R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"hi","z":1}]}})",
       R"(codex-3||assistant||T [0:text:hi:::{"text":"hi","type":"output_text","z":1}])"},
      {"codex function call with text arguments kept as they are", Provider::kCodex,
       R"({"type":"response_item","payload":{"type":"function_call","name":"shell","call_id":"c1","arguments":"{ \"b\": 1 }","id":"fc"}})",
       R"(fc||assistant||T [0:tool_call:{ "b": 1 }:shell:c1:{"arguments":"{ \"b\": 1 }","call_id":"c1","id":"fc","name":"shell","type":"function_call"}])"},
      {"codex custom call with object input written with sorted keys", Provider::kCodex,
       R"({"type":"response_item","payload":{"type":"custom_tool_call","input":{"b":1,"a":2}}})",
       R"(codex-3||assistant||T [0:tool_call:{"a":2,"b":1}:::{"input":{"a":2,"b":1},"type":"custom_tool_call"}])"},
      {"codex output is a tool result", Provider::kCodex,
       R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c1","output":"ok"}})",
       R"(codex-3||tool||T [0:tool_result:ok::c1:{"call_id":"c1","output":"ok","type":"function_call_output"}])"},
      {"codex reasoning without a summary still gives an empty thinking block", Provider::kCodex,
       R"({"type":"response_item","payload":{"type":"reasoning"}})",
       R"(codex-3||assistant||T [0:thinking::::{"type":"reasoning"}])"},
      {"codex compatibility keys win", Provider::kCodex,
       R"({"type":"response_item","payload":{"type":"reasoning","summary":"s","orvanel_parent_id":"p","orvanel_timestamp":"X","orvanel_model":"m","model":"n","orvanel_source_payload":{"k":1}}})",
       R"(codex-3|p|assistant|m|X [0:thinking:s:::{"k":1}])"},
      {"codex payload type outside the table", Provider::kCodex,
       R"({"type":"response_item","payload":{"type":"web_search_call"}})", "none"},
      {"codex session metadata", Provider::kCodex,
       R"({"type":"session_meta","payload":{"id":"s"}})", "none"},
      {"claude content with a number in it keeps the gap in ordinals", Provider::kClaude,
       R"({"type":"assistant","uuid":"a1","parentUuid":"u1","message":{"model":"m-x","content":[{"type":"text","text":"t"},5,{"type":"image"}]}})",
       R"(a1|u1|assistant|m-x|T [0:text:t:::{"text":"t","type":"text"}] [2:image::::{"type":"image"}])"},
      {"claude empty content array", Provider::kClaude,
       R"({"type":"user","message":{"content":[]}})", "none"},
      {"claude role outside the five", Provider::kClaude,
       R"({"type":"user","orvanel_role":"narrator","message":{"content":"x"}})", "none"},
      {"claude kind override and tool blocks", Provider::kClaude,
       R"({"type":"user","message":{"id":"mid","content":[{"type":"text","text":"a","orvanel_kind":"note"},{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"r"}]},{"type":"mystery","content":[" x ",{"text":"y"}]},{"foo":1}]}})",
       R"(mid||user||T [0:note:a:::{"orvanel_kind":"note","text":"a","type":"text"}] [1:tool_result:[{"text":"r","type":"text"}]::t1:{"content":[{"text":"r","type":"text"}],"tool_use_id":"t1","type":"tool_result"}] [2:mystery:x )"
       "\n"
       R"(y:::{"content":[" x ",{"text":"y"}],"type":"mystery"}] [3:unknown::::{"foo":1}])"},
      {"grok with two role keys: its type decides", Provider::kGrok,
       R"({"type":"assistant","a_role":"user","b_role":"tool","content":"x"})",
       "grok-3||assistant||T [0:text:x:::]"},
      {"grok object content becomes sorted JSON text", Provider::kGrok,
       R"({"type":"assistant","content":{"b":1,"a":2},"model_id":"g"})",
       R"(grok-3||assistant|g|T [0:text:{"a":2,"b":1}:::])"},
      {"grok numeric or empty id", Provider::kGrok, R"({"type":"user","id":42,"content":"x"})",
       "grok-3||user||T [0:text:x:::]"},
      {"grok without content", Provider::kGrok, R"({"type":"user"})", "none"},
      {"grok mirrored blocks", Provider::kGrok,
       R"({"orvanel_role":"assistant","orvanel_blocks":[{"type":"reasoning","value":"v"},{"type":"tool_use","value":{"b":1},"name":"n","call_id":"c","payload":{"p":1}}],"orvanel_parent_id":"pp"})",
       R"(grok-3|pp|assistant||T [0:thinking:v:::] [1:tool_call:{"b":1}:n:c:{"p":1}])"},
      {"antigravity model source", Provider::kAntigravity,
       R"({"source":"MODEL","content":"hi","id":"x"})", "x||assistant||T [0:text:hi:::]"},
      {"antigravity other source without a role key", Provider::kAntigravity,
       R"({"source":"SYSTEM","content":"hi"})", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each record is mapped with ordinal 3 and timestamp "T". The ordinal shows up where the
    // record has no usable id: a Grok record with the numeric id 42 becomes "grok-3", while the
    // Codex id "fc" is kept. "T" stands unless the record overrides it, as "orvanel_timestamp"
    // does with "X".
    EXPECT_EQ(describe(TranscriptParser::message(c.provider, parsed(c.record), 3, "T")),
              c.expected);
  }
}

TEST(ProviderMessageMapping, ReadsTimestampsAndCompatibilityKeysByProvider) {
  struct Case {
    Provider provider;
    std::string record;
    std::string timestamp;
  };
  // For Grok, "orvanel_ts" comes first, then another key ending in "_ts", but only if there is
  // just one. With both "x_ts" and "y_ts" the choice is ambiguous and "timestamp" decides. For
  // Antigravity an empty "created_at" counts as absent. A timestamp that is not a string gives an
  // empty one and no failure.
  const Case cases[] = {
      {Provider::kClaude, R"({"timestamp":"c"})", "c"},
      {Provider::kGrok, R"({"orvanel_ts":"a","x_ts":"b","timestamp":"c"})", "a"},
      {Provider::kGrok, R"({"x_ts":"b","timestamp":"c"})", "b"},
      {Provider::kGrok, R"({"x_ts":"b","y_ts":"d","timestamp":"c"})", "c"},
      {Provider::kAntigravity, R"({"created_at":"a","timestamp":"c"})", "a"},
      {Provider::kAntigravity, R"({"created_at":"","timestamp":"c"})", "c"},
      {Provider::kCodex, R"({"timestamp":5})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(TranscriptParser::recordTimestamp(parsed(c.record), c.provider), c.timestamp);
  }
  // The canonical key counts even when its value is null.
  EXPECT_EQ(TranscriptParser::compatibilityValue(parsed(R"({"orvanel_role":null,"a_role":"x"})"),
                                                 "orvanel_role", "_role")
                ->is_null(),
            true);
}

TEST(ProviderMessageMapping, ExtractsContentTrimmedAndJoined) {
  // No content at all is valid input and gives empty text, so a caller may pass the result of a
  // failed lookup.
  EXPECT_EQ(TranscriptParser::extractContent(nullptr), "");
  const Json text = "\n  padded \t\n";
  EXPECT_EQ(TranscriptParser::extractContent(&text), "padded");
  // The pieces kept are " a" and "b ". The empty text, the bare 3 and the numeric "text" add
  // neither a piece nor a blank line. Joined by a newline and trimmed at both ends, this gives
  // "a\nb".
  const Json list = parsed(R"([" a",{"text":""},{"text":"b "},3,{"text":4}])");
  EXPECT_EQ(TranscriptParser::extractContent(&list), "a\nb");
}

}  // namespace
}  // namespace orvanel::knowledge
