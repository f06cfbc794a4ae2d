// Translating sessions: the frame of the translation (times, identifiers, envelopes), the
// round trip of every generated fixture session into each format, the honest answer for
// sessions a format cannot carry, and the export's failures that must leave nothing.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "base/sha256.h"
#include "knowledge/commands/translation_export.h"
#include "knowledge/commands/translation_round_trip.h"
#include "knowledge/readers/session_translation.h"
#include "knowledge/readers/session_translation_by_format.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/tests/session_consumer_support.h"

namespace orvanel::knowledge {
namespace {

using testing::errorOf;

TEST(SessionTranslationFrame, EpochMillisecondsTakeInternetTimesOnly) {
  struct Case {
    std::string text;
    std::int64_t milliseconds;
  };
  const Case cases[] = {
      {"2025-01-01T00:00:00Z", 1735689600000},
      {"2025-01-01T00:00:00.500Z", 1735689600500},
      {"2026-01-01T10:00:01.250Z", 1767261601250},
      {"2025-01-01T00:00:00.0005Z", 1735689600001},   // half rounds away from zero
      {"2025-01-01T00:00:00.00049Z", 1735689600000},
      {"1969-12-31T23:59:59.9995Z", -1},
      {"1969-12-31T23:59:59.99951Z", 0},
      {"2025-01-01T02:00:00+02:00", 1735689600000},
      {"2025-01-01T00:00:00-00:30", 1735691400000},
      {"", 0},
      {"2025-01-01", 0},
      {"2025-01-01T00:00:00", 0},
      {"2025-01-01T00:00:00.Z", 0},
      {"2025-02-30T00:00:00Z", 0},
      {"2025-01-01 00:00:00Z", 0},
      {"2025-01-01T00:00:00Zjunk", 0},
      {"2025-01-01T00:00:00+0200", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SessionTranslation::epochMilliseconds(c.text), c.milliseconds);
  }
}

TEST(SessionTranslationFrame, EnvelopesAreFoundOnlyWhereTheirFormatPutsThem) {
  const Json session{{"id", "s"}, {"messages", Json::array({{{"role", "user"}}})},
                     {"orvanel_translation_metadata", "old"}};
  const Json lineage{{"parent_session_id", ""}, {"messages", Json::array()}};
  const Json envelope = SessionTranslation::metadataEnvelope(session, lineage);
  EXPECT_EQ(envelope, Json({{"session", {{"id", "s"}}}, {"lineage", {{"parent_session_id", ""}}}}));
  const Json empty{{"id", "s"}, {"messages", Json::array()}};
  struct Case {
    std::string format;
    Json records;
    bool found;
  };
  const Case cases[] = {
      {"canonical", SessionTranslation::translateToCanonical(session, lineage), true},
      {"codex", SessionTranslation::translateToCodex(empty, lineage), true},
      {"Codex", SessionTranslation::translateToCodex(empty, lineage), false},
      {"claude", SessionTranslation::translateToClaude(session, lineage), true},
      {"claude", SessionTranslation::translateToClaude(empty, lineage), false},
      {"grok", SessionTranslation::translateToGrok(empty, lineage), false},
      {"opencode", SessionTranslation::translateToOpenCode(empty, lineage), true},
      {"opencode", Json::array({SessionTranslation::translateToOpenCode(empty, lineage)}), false},
      {"codex", Json::array({{{"type", "response_item"}}}), false},
      {"antigravity", Json::array({{{"orvanel_translation_metadata", "text"}}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " " + c.records.dump().substr(0, 60));
    std::optional<Json> found = SessionTranslation::metadataEnvelope(c.format, c.records);
    EXPECT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(*found, envelope);
    }
  }
  EXPECT_EQ(SessionTranslation::metadataDigest(Json{{"b", 1}, {"a", 2}}).value(),
            sha256(R"({"a":2,"b":1})"));
  KnowledgeResult<std::string> refused = SessionTranslation::metadataDigest(Json{{"x", std::nan("")}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code + ": " + refused.error().message,
            "translation_invalid: Translation metadata is not valid canonical JSON");
  EXPECT_EQ(SessionTranslation::stableIdentifier("ses", ""),
            "ses_" + sha256("").substr(0, 24));
}

// What the target program itself would read: a message's own text (never the store's
// searchable text with its kind line) under the record type the program uses for its role.
TEST(SessionTranslationFrame, NativeFieldsAreWhatTheTargetProgramWrites) {
  const auto message = [](std::int64_t ordinal, const std::string& role, const std::string& kind,
                          const std::string& text, const std::string& callID = "") {
    return Json{{"id", "m" + std::to_string(ordinal)},
                {"ordinal", ordinal},
                {"role", role},
                {"text", kind + "\n" + text},
                {"blocks", Json::array({{{"ordinal", 0}, {"kind", kind}, {"text", text}, {"call_id", callID}}})}};
  };
  const Json session{{"id", "s"},
                     {"messages", Json::array({message(0, "user", "text", "Sort the list"),
                                               message(1, "assistant", "text", "Sorted."),
                                               message(2, "tool", "tool_result", "a\nb", "c1")})}};
  const Json lineage = Json::object();
  const std::vector<std::string> texts = {"Sort the list", "Sorted.", "a\nb"};

  const Json grok = SessionTranslation::translateToGrok(session, lineage);
  const Json antigravity = SessionTranslation::translateToAntigravity(session, lineage);
  const Json opencode = SessionTranslation::translateToOpenCode(session, lineage);
  const std::vector<std::string> grokTypes = {"user", "assistant", "tool_result"};
  const std::vector<std::string> antigravityTypes = {"USER_INPUT", "PLANNER_RESPONSE", "TOOL_RESULT"};
  const std::vector<std::string> antigravitySources = {"USER_EXPLICIT", "MODEL", "MODEL"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(grok[i]["content"], texts[i]);
    EXPECT_EQ(grok[i]["type"], grokTypes[i]);
    EXPECT_EQ(antigravity[i]["content"], texts[i]);
    EXPECT_EQ(antigravity[i]["type"], antigravityTypes[i]);
    EXPECT_EQ(antigravity[i]["source"], antigravitySources[i]);
    const Json& part = opencode["messages"][i]["parts"][0];
    EXPECT_EQ(part["type"] == "tool" ? part["state"]["output"] : part["text"], texts[i]);
  }
  EXPECT_EQ(grok[2]["tool_call_id"], "c1");
  EXPECT_EQ(opencode["messages"][2]["parts"][0]["callID"], "c1");
}

TEST(SessionTranslationFrame, MissingRolesAndKindsTakeEachFormatsDefault) {
  const Json message{{"ordinal", 3},
                     {"blocks", Json::array({{{"ordinal", 0}},
                                             {{"ordinal", 1}, {"kind", "tool_call"}, {"name", "n"}}})}};
  const Json session{{"messages", Json::array({message})}};
  const Json lineage{{"parent_session_id", "p"}, {"fork_point_ordinal", 0}};
  const Json codex = SessionTranslation::translateToCodex(session, lineage);
  EXPECT_EQ(codex[0]["payload"]["forked_from_id"], "p");
  EXPECT_EQ(codex[0]["payload"]["forked_from_ordinal_exclusive"], 0);
  EXPECT_EQ(codex[1]["payload"]["role"], "unknown");
  EXPECT_EQ(codex[1]["payload"]["content"][0],
            Json({{"type", "output_text"}, {"text", ""}, {"orvanel_kind", "unknown"},
                  {"orvanel_source_payload", nullptr}}));
  // The tool call after the text is an item of its own, as Codex writes one.
  EXPECT_EQ(codex[1]["payload"]["content"].size(), 1u);
  EXPECT_EQ(codex[2]["payload"]["type"], "function_call");
  EXPECT_EQ(codex[2]["payload"]["call_id"], "");
  const Json claude = SessionTranslation::translateToClaude(session, lineage);
  EXPECT_EQ(claude[0]["type"], "assistant");
  EXPECT_EQ(claude[0]["message"]["content"][1]["id"], "");
  const Json antigravity = SessionTranslation::translateToAntigravity(session, lineage);
  EXPECT_EQ(antigravity[0]["type"], "PLANNER_RESPONSE");
  EXPECT_EQ(antigravity[0]["step_index"], 3);
  EXPECT_EQ(antigravity[0]["orvanel_blocks"][0], Json({{"type", "unknown"}, {"value", ""}}));
  const Json opencode = SessionTranslation::translateToOpenCode(session, lineage);
  EXPECT_EQ(opencode["info"]["title"], "transcoded from Orvanel/session");
  EXPECT_EQ(opencode["messages"][0]["info"]["id"], SessionTranslation::stableIdentifier("msg", "session:3"));
  EXPECT_EQ(opencode["messages"][0]["parts"][0]["id"], SessionTranslation::stableIdentifier("prt", "session:3:0"));
  EXPECT_EQ(SessionTranslation::translateToOpenCode(session, lineage), opencode);
}

// Every fixture session of the five providers into each of the six formats. A translation
// never fails and never claims a loss-free result that its folder export cannot confirm;
// the canonical format carries everything; the other formats carry every session except
// the listed ones, whose shapes their readers cannot hold.
TEST(SessionTranslationRoundTrip, EveryFixtureSessionIntoEveryFormat) {
  testing::TempFolder folder;
  for (const char* mode : {"edges", "shapes"}) {
    testing::generateFixtures(mode, folder / mode);
  }
  testing::makeFolders(folder / "oc");
  testing::generateFixtures("opencode", folder / "oc/opencode.db", "--variant acceptance");
  // The knowledge roots gather both corpora under one provider root each.
  for (const char* provider : {"codex", "claude", "grok", "ag"}) {
    testing::makeFolders(folder / provider);
    for (const char* mode : {"edges", "shapes"}) {
      std::error_code ignored;
      std::filesystem::rename(folder / (std::string(mode) + "/" + provider),
                              folder / (std::string(provider) + "/" + mode), ignored);
    }
  }
  // Every transcript is an hour old, so each has settled before the first index: a final line
  // without a newline must not join a session between its translation and its export.
  const std::filesystem::file_time_type settled =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
    if (entry.is_regular_file()) std::filesystem::last_write_time(entry.path(), settled);
  }
  std::unique_ptr<KnowledgeRuntime> runtime =
      testing::startRuntime(testing::isolatedEnvironment(folder), folder);
  ASSERT_NE(runtime, nullptr);
  KnowledgeResult<Json> indexed = executeKnowledgeCommand(*runtime, {"index"});
  ASSERT_TRUE(indexed.ok());
  ASSERT_GT(indexed.value()["sessions"].get<int>(), 15);

  // (session id, format) pairs a format cannot carry, with why.
  const std::set<std::pair<std::string, std::string>> lossy = {
      // No message carries the envelope.
      {"cl-e", "claude"}, {"cl-e", "grok"}, {"cl-e", "antigravity"},
      {"rollout-empty", "claude"}, {"rollout-empty", "grok"}, {"rollout-empty", "antigravity"},
      // A tool result's name has no place in these shapes.
      {"ses_a", "codex"}, {"ses_a", "claude"},
      // A reply that holds both a tool call and its result: these programs read a result
      // only from a record of its own.
      {"ses_a", "grok"}, {"ses_a", "antigravity"},
      // OpenCode dates a message without a timestamp by its creation time.
      {"ag-mixed", "opencode"}, {"linked", "opencode"}, {"no-session", "opencode"},
      {"g-big", "opencode"}, {"g-ids", "opencode"}, {"g-refused", "opencode"}, {"edges", "opencode"},
  };
  const std::vector<std::string> keys = [&] {
    std::vector<std::string> found;
    const std::vector<SQLiteRow> rows =
        runtime->database().query("SELECT session_key FROM sessions ORDER BY session_key").value();
    for (const SQLiteRow& row : rows) found.push_back(row.string("session_key"));
    return found;
  }();
  int out = 0;
  for (const std::string& key : keys) {
    const std::string id = runtime->database()
                               .query("SELECT session_id FROM sessions WHERE session_key=?", {key})
                               .value()
                               .front()
                               .string("session_id");
    for (const char* format : SessionTranslation::kFormats) {
      SCOPED_TRACE(key + " as " + format);
      // Keys, not ids: some fixture ids are shared by two sessions.
      KnowledgeResult<Json> translated =
          executeKnowledgeCommand(*runtime, {"sessions", "translate", key, "--to", format});
      ASSERT_TRUE(translated.ok()) << errorOf(translated);
      const Json& result = translated.value();
      const bool lossless = result["lossless"].get<bool>();
      EXPECT_EQ(lossless, !lossy.contains({id, format}))
          << result.value("round_trip_diagnostics", Json()).dump();
      EXPECT_EQ(lossless, result["message_round_trip_verified"].get<bool>() &&
                              result["metadata_round_trip_verified"].get<bool>());
      EXPECT_EQ(result.contains("round_trip_diagnostics"), !lossless);
      if (!lossless) {
        EXPECT_TRUE(result["round_trip_diagnostics"]["reason"].is_string());
      }

      const std::string output = folder / ("out/" + std::to_string(++out));
      KnowledgeResult<Json> exported = executeKnowledgeCommand(
          *runtime, {"sessions", "translate", key, "--to", format, "--output", output});
      EXPECT_EQ(exported.ok(), lossless) << errorOf(exported);
      EXPECT_EQ(std::filesystem::exists(output), lossless);
      if (!exported.ok()) {
        EXPECT_EQ(exported.error().code, "translation_round_trip_failed");
      } else {
        EXPECT_EQ(exported.value()["metadata_sha256"], result["metadata_sha256"]);
      }
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder / "out")) {
    EXPECT_NE(entry.path().filename().string().rfind(".orvanel-translation-", 0), 0u)
        << entry.path();
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder / "k/tmp"));
}

class TranslationHonesty : public testing::ConsumerHome {};

// Sessions stored exactly in shapes the provider readers cannot carry (block ordinals with
// a gap, a message without blocks, message ordinals that do not start at 0 or skip one):
// each must come back "lossless" false in memory and fail without a trace when exported.
TEST_F(TranslationHonesty, ShapesTheReadersCannotCarryAreReportedNotClaimed) {
  const Json gapBlocks = [] {
    Json message = textMessage(0, "user", "a");
    message["blocks"].push_back({{"ordinal", 2}, {"kind", "text"}, {"text", "b"}});
    return message;
  }();
  Json noBlocks = textMessage(1, "assistant", "");
  noBlocks["blocks"] = Json::array();
  struct Case {
    std::string id;
    std::vector<Json> messages;
    std::set<std::string> carriedBy;  // formats that carry it anyway
  };
  const Case cases[] = {
      {"gap-blocks", {gapBlocks}, {"canonical"}},
      {"no-blocks", {textMessage(0, "user", "a"), noBlocks}, {"canonical"}},
      // A role no provider writes travels in each format's own key.
      {"tool-role",
       {textMessage(0, "user", "a"), textMessage(1, "tool", "b")},
       {"canonical", "codex", "claude", "grok", "opencode", "antigravity"}},
      {"from-one", {textMessage(1, "user", "a"), textMessage(2, "assistant", "b")}, {"canonical"}},
      {"ordinal-gap", {textMessage(0, "user", "a"), textMessage(2, "assistant", "b")}, {"canonical"}},
  };
  for (const Case& c : cases) store(c.id, c.messages);
  int out = 0;
  for (const Case& c : cases) {
    for (const char* format : SessionTranslation::kFormats) {
      SCOPED_TRACE(c.id + " as " + format);
      Json result = run({"sessions", "translate", c.id, "--to", format});
      const bool carried = c.carriedBy.contains(format);
      EXPECT_EQ(result["lossless"], carried) << result.value("round_trip_diagnostics", Json()).dump();
      EXPECT_EQ(result.contains("round_trip_diagnostics"), !carried);
      EXPECT_EQ(result["source_verified"], false);
      const std::string output = folder_ / ("out" + std::to_string(++out));
      KnowledgeResult<Json> exported = execute({"sessions", "translate", c.id, "--to", format, "--output", output});
      EXPECT_EQ(exported.ok(), carried) << errorOf(exported);
      EXPECT_EQ(std::filesystem::exists(output), carried);
    }
  }
}

// A session of a prompt, a reasoning, a tool call with its output, a reply, context and a
// reply that calls a tool, as each line format writes it: every record in the shape the
// program itself writes, the call ids paired, and the provider's reader, given the file
// without its orvanel keys, finding the same prompts, replies, tool calls and outputs.
TEST_F(TranslationHonesty, EachProgramReadsTheConversationItWasGiven) {
  const auto message = [](std::int64_t ordinal, const std::string& role,
                          std::vector<std::vector<std::string>> blocks) {
    // Each block: kind, text, and the tool's name and call id when it has them.
    Json list = Json::array();
    std::string searchable;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const std::vector<std::string>& b = blocks[i];
      Json block{{"ordinal", static_cast<std::int64_t>(i)}, {"kind", b[0]}, {"text", b[1]}};
      if (b.size() > 2) block["name"] = b[2];
      if (b.size() > 3) block["call_id"] = b[3];
      // The store's searchable text: kind, name, call id and text of each block.
      for (const std::size_t at : {0, 2, 3, 1}) {
        if (at >= b.size() || b[at].empty()) continue;
        searchable += (searchable.empty() ? "" : "\n") + b[at];
      }
      list.push_back(std::move(block));
    }
    return Json{{"id", "m" + std::to_string(ordinal)},
                {"ordinal", ordinal},
                {"timestamp", "2026-01-01T10:00:0" + std::to_string(ordinal) + "Z"},
                {"role", role},
                {"text", searchable},
                {"blocks", std::move(list)}};
  };
  const std::string listing = R"({"command":["ls"]})";
  const std::string key = store(
      "conversation",
      {message(0, "user", {{"text", "List the files"}}),
       message(1, "assistant", {{"thinking", "Look first"}}),
       message(2, "assistant", {{"tool_call", listing, "shell", "call_1"}}),
       message(3, "tool", {{"tool_result", "a.txt\nb.txt", "", "call_1"}}),
       message(4, "assistant", {{"text", "Two files."}}),
       message(5, "system", {{"text", "Working in /w"}}),
       message(6, "user", {{"tool_result", "done", "", "call_0"}}),
       message(7, "assistant", {{"text", "Counting."}, {"tool_call", "wc", "shell", "call_2"}}),
       message(8, "tool", {{"tool_result", "2", "", "call_2"}})});
  const Json conversation = Json::array({
      {{"prompt", "List the files"}},
      {{"tool_call", {{"name", "shell"}, {"call_id", "call_1"}, {"input", listing}}}},
      {{"tool_output", "a.txt\nb.txt"}},
      {{"reply", "Two files."}},
      {{"tool_output", "done"}},
      {{"reply", "Counting."}},
      {{"tool_call", {{"name", "shell"}, {"call_id", "call_2"}, {"input", "wc"}}}},
      {{"tool_output", "2"}},
  });
  // One shape per record, from the fields the program reads.
  const auto shapes = [](const std::string& format, const Json& records) {
    std::vector<std::string> found;
    for (const Json& record : records) {
      std::string shape;
      if (format == "codex") {
        shape = record.value("type", "") == "session_meta" ? "session_meta" : record["payload"].value("type", "");
        if (shape == "message") shape += "/" + record["payload"].value("role", "");
      } else if (format == "claude") {
        shape = record.value("type", "");
        for (const Json& item : record["message"]["content"]) shape += "/" + item.value("type", "");
      } else if (format == "opencode") {
        // Per message: its role, then each part's type (a tool part with what its state holds,
        // a text part the program added itself with a star).
        shape = record["info"].value("role", "");
        for (const Json& part : record["parts"]) {
          shape += "/" + part.value("type", "");
          if (part.contains("state")) {
            shape += part["state"].contains("input") ? ":in" : "";
            shape += part["state"].contains("output") ? ":out" : "";
          }
          if (part.value("synthetic", false)) shape += "*";
        }
      } else if (format == "grok") {
        shape = record.value("type", "");
        if (record.contains("tool_calls")) shape += "+calls";
      } else {
        shape = record.value("type", "") + "/" + record.value("source", "");
        if (record.contains("tool_calls")) shape += "+calls";
      }
      found.push_back(shape);
    }
    return found;
  };
  struct Case {
    std::string format;
    std::vector<std::string> shapes;
  };
  const Case cases[] = {
      // The reply that speaks and calls a tool is a message item, then the call's own item.
      {"codex",
       {"session_meta", "message/user", "reasoning", "function_call", "function_call_output",
        "message/assistant", "message/system", "function_call_output", "message/assistant",
        "function_call", "function_call_output"}},
      {"claude",
       {"user/text", "assistant/thinking", "assistant/tool_use", "user/tool_result", "assistant/text",
        "system/text", "user/tool_result", "assistant/text/tool_use", "user/tool_result"}},
      {"grok",
       {"user", "reasoning", "assistant+calls", "tool_result", "assistant", "system", "tool_result",
        "assistant+calls", "tool_result"}},
      {"opencode",
       {"user/text", "assistant/reasoning", "assistant/tool:in", "user/tool:out", "assistant/text",
        "user/text*", "user/tool:out", "assistant/text/tool:in", "user/tool:out"}},
      {"antigravity",
       {"USER_INPUT/USER_EXPLICIT", "PLANNER_RESPONSE/MODEL", "PLANNER_RESPONSE/MODEL+calls",
        "TOOL_RESULT/MODEL", "PLANNER_RESPONSE/MODEL", "SYSTEM_MESSAGE/SYSTEM", "TOOL_RESULT/MODEL",
        "PLANNER_RESPONSE/MODEL+calls", "TOOL_RESULT/MODEL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Json result = run({"sessions", "translate", key, "--to", c.format});
    EXPECT_EQ(result["lossless"], true) << result.value("round_trip_diagnostics", Json()).dump();
    const Json& records = c.format == "opencode" ? result["records"]["messages"] : result["records"];
    EXPECT_EQ(shapes(c.format, records), c.shapes);
    EXPECT_EQ(CanonicalRoundTrip::nativeConversation(c.format, result["records"]).value_or(Json()),
              conversation);
    // The export reads every page back the same way before it publishes.
    const std::string output = folder_ / ("conversation-" + c.format);
    KnowledgeResult<Json> exported = execute({"sessions", "translate", key, "--to", c.format, "--output", output});
    EXPECT_TRUE(exported.ok()) << errorOf(exported);
  }

  const Json codex = run({"sessions", "translate", key, "--to", "codex"})["records"];
  EXPECT_EQ(codex[3]["payload"]["call_id"], "call_1");
  EXPECT_EQ(codex[3]["payload"]["arguments"], listing);
  EXPECT_EQ(codex[4]["payload"]["call_id"], "call_1");
  EXPECT_EQ(codex[4]["payload"]["output"], "a.txt\nb.txt");
  EXPECT_EQ(codex[2]["payload"]["summary"],
            Json::array({{{"type", "summary_text"}, {"text", "Look first"}}}));
  EXPECT_EQ(codex[8]["payload"]["content"].size(), 1u);
  EXPECT_EQ(codex[9]["payload"]["call_id"], "call_2");
  EXPECT_EQ(codex[9]["payload"]["arguments"], "wc");
  EXPECT_EQ(codex[10]["payload"]["call_id"], "call_2");
  const Json opencode = run({"sessions", "translate", key, "--to", "opencode"})["records"]["messages"];
  EXPECT_EQ(opencode[2]["parts"][0]["state"]["input"], Json({{"command", Json::array({"ls"})}}));
  EXPECT_EQ(opencode[2]["parts"][0]["callID"], "call_1");
  EXPECT_EQ(opencode[3]["parts"][0]["state"]["output"], "a.txt\nb.txt");
  const Json claude = run({"sessions", "translate", key, "--to", "claude"})["records"];
  EXPECT_EQ(claude[2]["message"]["content"][0]["input"], Json({{"command", Json::array({"ls"})}}));
  EXPECT_EQ(claude[2]["message"]["id"], "m2");
  EXPECT_EQ(claude[3]["message"]["content"][0]["tool_use_id"], "call_1");
  EXPECT_EQ(claude[0]["parentUuid"], nullptr);
  EXPECT_EQ(claude[3]["parentUuid"], "m2");

  // Text that only the orvanel keys carry is not what the program reads: the check fails
  // and says where, though the messages themselves come back whole.
  Json grok = run({"sessions", "translate", key, "--to", "grok"})["records"];
  grok[4]["content"] = "Three files.";
  const std::string temporary =
      PrivateStoreFiles::userTemporaryDirectory(runtime().configuration().storeDirectory).value();
  const Json original = run({"sessions", "translate", key, "--to", "canonical"})["records"][0]["messages"];
  EXPECT_EQ(CanonicalRoundTrip::verify(original, "grok", grok, temporary).value(), false);
  EXPECT_EQ(CanonicalRoundTrip::diagnostics(original, "grok", grok, temporary).value(),
            Json({{"reason", "native_reading_mismatch"}, {"entry_index", 3}}));
  // The export checks each page the same way and publishes nothing.
  const auto altered = [](const Json& session, const Json& lineage) -> KnowledgeResult<Json> {
    Json records = SessionTranslation::translateToGrok(session, lineage);
    records[4]["content"] = "Three files.";
    return records;
  };
  KnowledgeResult<TranslationExportResult> exported = TranslationExporter::exportSession(
      runtime().database(), key, "grok", folder_ / "altered", 64, {}, altered, temporary);
  EXPECT_EQ(exported.ok() ? "" : exported.error().code + ": " + exported.error().message,
            "translation_round_trip_failed: The target program would read a translation page differently");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "altered"));

  // A reply that speaks, calls a tool and holds the call's output (as OpenCode keeps a call
  // and its result in one part): Codex gets one item per piece in that order, OpenCode one
  // tool part with both. A reply whose call comes before its text stays one Codex message.
  const std::string replies = store(
      "replies", {message(0, "user", {{"text", "Where am I"}}),
                  message(1, "assistant",
                          {{"text", "Checking."}, {"tool_call", "pwd", "shell", "call_3"},
                           {"tool_result", "/w", "", "call_3"}}),
                  message(2, "assistant", {{"tool_call", "ls", "shell", "call_4"}, {"text", "Listed."}})});
  const Json repliesConversation = Json::array({
      {{"prompt", "Where am I"}},
      {{"reply", "Checking."}},
      {{"tool_call", {{"name", "shell"}, {"call_id", "call_3"}, {"input", "pwd"}}}},
      {{"tool_output", "/w"}},
      {{"reply", "Listed."}},
      {{"tool_call", {{"name", "shell"}, {"call_id", "call_4"}, {"input", "ls"}}}},
  });
  const Case replyCases[] = {
      {"codex",
       {"session_meta", "message/user", "message/assistant", "function_call", "function_call_output",
        "message/assistant"}},
      {"opencode", {"user/text", "assistant/text/tool:in:out", "assistant/tool:in/text"}},
  };
  for (const Case& c : replyCases) {
    SCOPED_TRACE("replies as " + c.format);
    const Json result = run({"sessions", "translate", replies, "--to", c.format});
    EXPECT_EQ(result["lossless"], true) << result.value("round_trip_diagnostics", Json()).dump();
    EXPECT_EQ(shapes(c.format, c.format == "opencode" ? result["records"]["messages"] : result["records"]),
              c.shapes);
    EXPECT_EQ(CanonicalRoundTrip::nativeConversation(c.format, result["records"]).value_or(Json()),
              repliesConversation);
  }
}

TEST_F(TranslationHonesty, AFailedExportLeavesNoStagingAndNoDestination) {
  std::vector<Json> messages;
  for (std::int64_t ordinal = 0; ordinal < 130; ++ordinal) {
    messages.push_back(textMessage(ordinal, ordinal % 2 == 0 ? "user" : "assistant",
                                   "message " + std::to_string(ordinal)));
  }
  const std::string key = store("long", messages);
  testing::makeFolders(folder_ / "ex");
  ASSERT_EQ(::chmod((folder_ / "ex").c_str(), 0755), 0);
  const auto encode = [](const Json& session, const Json& lineage) {
    return SessionTranslation::translate("codex", session, lineage);
  };
  const std::string temporary =
      PrivateStoreFiles::userTemporaryDirectory(runtime().configuration().storeDirectory).value();
  std::vector<std::int64_t> pages;
  struct Case {
    std::string name;
    TranslationExporter::PageCheckpoint checkpoint;
    std::string error;
  };
  const Case cases[] = {
      {"pages", [&](std::int64_t page) { pages.push_back(page); return KnowledgeStatus(); }, ""},
      {"checkpoint-fails",
       [](std::int64_t page) {
         return page == 2 ? KnowledgeStatus(KnowledgeError{"stop", "Stopped"}) : KnowledgeStatus();
       },
       "stop: Stopped"},
      {"destination-appears",
       [&](std::int64_t) {
         testing::makeFolders(folder_ / "ex/destination-appears");
         return KnowledgeStatus();
       },
       "translation_write_failed: Refusing to replace an existing translation output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<TranslationExportResult> exported = TranslationExporter::exportSession(
        runtime().database(), key, "codex", folder_ / ("ex/" + c.name), 64, c.checkpoint, encode,
        temporary);
    EXPECT_EQ(exported.ok() ? "" : exported.error().code + ": " + exported.error().message, c.error);
  }
  EXPECT_EQ(pages, (std::vector<std::int64_t>{1, 2, 3}));
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "ex")) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::set<std::string>{"pages", "destination-appears"}));
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "ex/destination-appears"));
  struct stat parent {};
  ASSERT_EQ(::stat((folder_ / "ex").c_str(), &parent), 0);
  EXPECT_EQ(parent.st_mode & 07777, 0755u);

  struct Refusal {
    std::string path;
    std::int64_t pageSize;
    std::string error;
  };
  const Refusal refusals[] = {
      {"ex/x", 0, "invalid_translation_page: Translation page size is invalid"},
      {"ex/x", 257, "invalid_translation_page: Translation page size is invalid"},
      {"ex/pages", 64, "translation_output_exists: Refusing to overwrite translation output"},
      {"ex/pages/../pages", 1, "translation_output_exists: Refusing to overwrite translation output"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.path);
    KnowledgeResult<TranslationExportResult> exported = TranslationExporter::exportSession(
        runtime().database(), key, "codex", folder_ / r.path, r.pageSize, {}, encode, temporary);
    EXPECT_EQ(exported.ok() ? "" : exported.error().code + ": " + exported.error().message, r.error);
  }
  EXPECT_EQ(errorOf(execute({"sessions", "translate", "long", "--to", "codex", "--output", "ex/y"})),
            "invalid_path: Translation output must be an absolute directory");
}

TEST_F(TranslationHonesty, ExportsCopyEachSourceRecordOnceAndRefuseAChangedOne) {
  // One Claude transcript whose tool result is large enough to be kept as a source record,
  // referenced twice.
  const std::string big(200 * 1024, 'x');
  const std::string transcript =
      testing::jsonLine(testing::claudeRecord("user", "cl-big", "u1", "start", "2026-01-01T10:00:00Z")) +
      testing::jsonLine(testing::claudeRecord(
          "assistant", "cl-big", "a1",
          Json::array({{{"type", "tool_use"}, {"id", "k1"}, {"name", "read"}, {"input", {{"p", big}}}}}),
          "2026-01-01T10:00:01Z"));
  testing::writeFile(folder_ / "claude/p/big.jsonl", transcript);
  Json result = run({"sessions", "translate", "cl-big", "--to", "claude", "--output", folder_ / "o1"});
  const std::int64_t count = result["external_record_count"];
  ASSERT_GE(count, 1);
  Json manifest = Json::parse(testing::readFile(folder_ / "o1/manifest.json"));
  ASSERT_EQ(manifest["external_records"].size(), static_cast<std::size_t>(count));
  for (const Json& record : manifest["external_records"]) {
    const std::string copy = testing::readFile(folder_ / ("o1/" + record["file"].get<std::string>()));
    EXPECT_EQ(sha256(copy), record["sha256"]);
    EXPECT_EQ(static_cast<std::int64_t>(copy.size()), record["length"]);
  }
  // Every reference in the records now names the copy inside the output.
  EXPECT_EQ(testing::readFile(folder_ / "o1/records.jsonl").find(folder_.path()), std::string::npos);
  // The record's bytes change on disk behind the index's back (same size and time).
  const std::string path = folder_ / "claude/p/big.jsonl";
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string changed = testing::readFile(path);
  changed[changed.size() / 2] = 'y';
  testing::writeFile(path, changed);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  KnowledgeResult<Json> refused =
      execute({"sessions", "translate", "cl-big", "--to", "claude", "--output", folder_ / "o2"});
  EXPECT_EQ(refused.ok() ? "" : refused.error().code.substr(0, 14), "source_record_");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "o2"));
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".orvanel-translation-", 0), 0u);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
