// Session assembly and Codex metadata: identities, times, titles, retention limits,
// continuation tests and the side files of Grok and Antigravity sessions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_reader.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::claudeRecord;
using testing::jsonLine;
using testing::makeFolders;
using testing::TempFolder;
using testing::writeFile;

// The second value caps the number of messages and the third the retained bytes, as
// KeepsMessagesWithinTheLimits shows by lowering each in turn. Both are far above what the tests
// here write, so a parse with the default never fails for size.
constexpr TranscriptParseLimits kAssemblyLimits{1 << 30, 200000, 1 << 30};

// The size on disk at the moment of the call becomes the end of the range to parse, so a test must
// finish writing the file first. A path that does not exist makes file_size throw before the
// parser runs, so tests of missing files call the parser's methods directly.
KnowledgeResult<ParsedSession> parseAll(const std::string& file, Provider provider,
                                        TranscriptParseLimits limits = kAssemblyLimits) {
  return TranscriptParser::parse(file, provider,
                                 static_cast<std::int64_t>(std::filesystem::file_size(file)),
                                 limits, true, nullptr);
}

TEST(SessionAssembly, NamesClaudeSessionsAndDatesThemAsText) {
  TempFolder folder;
  struct Case {
    std::string name;
    std::string bytes;
    std::string id;
    std::string cwd;
    std::string startedAt;
    std::string updatedAt;
  };
  // The third case tells text order from number order: as texts "10" sorts before "9", so the
  // session starts at "10" and ends at "9", although the records stand the other way round.
  // Without a timestamp both times fall back to the first instant of year 1, not to an empty
  // string.
  const Case cases[] = {
      {"sessionId and cwd from the records",
       jsonLine(claudeRecord("user", "S", "u1", "one", "2026-01-02T00:00:00Z")), "S", "",
       "2026-01-02T00:00:00Z", "2026-01-02T00:00:00Z"},
      {"no session id: the file name",
       jsonLine({{"type", "user"}, {"cwd", "/w"}, {"message", {{"content", "x"}}}}), "abc", "/w",
       "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"timestamps are ordered as texts",
       jsonLine({{"type", "user"},
                 {"session_id", "T"},
                 {"timestamp", "9"},
                 {"message", {{"content", "x"}}}}) +
           jsonLine({{"type", "user"}, {"timestamp", "10"}, {"message", {{"content", "y"}}}}),
       "T", "", "10", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the same path again, so its content replaces the last one. The stem "abc"
    // is also the id expected when no record names a session.
    const std::string file = folder / "abc.jsonl";
    writeFile(file, c.bytes);
    KnowledgeResult<ParsedSession> session = parseAll(file, Provider::kClaude);
    ASSERT_TRUE(session.ok()) << session.error().message;
    EXPECT_EQ(session.value().id, c.id);
    // The key joins provider, id and full path, so two files that claim the same session id still
    // get different keys.
    EXPECT_EQ(session.value().key, "claude:" + c.id + ":" + file);
    EXPECT_EQ(session.value().cwd, c.cwd);
    EXPECT_EQ(session.value().startedAt, c.startedAt);
    EXPECT_EQ(session.value().updatedAt, c.updatedAt);
    // A session without lineage holds an empty JSON object, not an empty string, so a consumer can
    // parse the field in either case.
    EXPECT_EQ(session.value().lineageJSON, "{}");
  }
}

TEST(SessionAssembly, TitlesComeFromTheFirstUserMessageThatIsNotInjectedContext) {
  TempFolder folder;
  // The raw text has 137 characters. Its seven white-space characters shrink to one, which leaves
  // 60 + 1 + 70 = 131, still over the limit of 120. The cut keeps 117 characters, 60 + 1 + 56, and
  // the three dots bring the title to exactly 120.
  const std::string longText = std::string(60, 'a') + "   \n\n  " + std::string(70, 'b');
  struct Case {
    std::string name;
    std::vector<std::string> userTexts;
    std::string title;
  };
  // Two kinds of markup are told apart here. Context blocks and the command-message element vanish
  // with their text, while command-name and USER_REQUEST lose only their tags. When nothing is
  // left of a message the search moves on to the next user message, and after the last one the
  // session id "S" stands in.
  const Case cases[] = {
      {"injected context after blank lines is passed over",
       {"\n\n<environment_context>x", "the real one"},
       "the real one"},
      {"only injected context: the session id", {"# AGENTS.md instructions\nbe nice"}, "S"},
      {"runs of white space become one space before the length check",
       {longText},
       std::string(60, 'a') + " " + std::string(56, 'b') + "..."},
      {"a short title is kept", {"Fix   the\nparser"}, "Fix the parser"},
      {"a slash command's message element goes whole",
       {"<command-message>init is analyzing</command-message>\n<command-name>/init</command-name>"},
       "/init"},
      {"a request wrapper goes, its text stays", {"<USER_REQUEST>\nTune the loader\n</USER_REQUEST>"},
       "Tune the loader"},
      {"markup alone gives no title", {"<command-message>x</command-message>", "then this"}, "then this"},
      {"user instructions are context", {"<user_instructions>be brief</user_instructions>", "ask"}, "ask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    // The counter gives each record an id of its own (u0, u1), so the messages of one case are
    // distinct records of the same session.
    int n = 0;
    for (const std::string& text : c.userTexts) {
      bytes += jsonLine(claudeRecord("user", "S", "u" + std::to_string(n++), text));
    }
    const std::string file = folder / "t.jsonl";
    writeFile(file, bytes);
    KnowledgeResult<ParsedSession> session = parseAll(file, Provider::kClaude);
    ASSERT_TRUE(session.ok());
    EXPECT_EQ(session.value().title, c.title);
  }
  // The limit is inclusive: exactly 120 characters come back unchanged, without dots.
  EXPECT_EQ(TranscriptParser::boundedTitle(std::string(120, 'e')), std::string(120, 'e'));
  // Characters are grapheme clusters: 121 accented letters are cut to 117 of them.
  std::string accented;
  // Each round adds an "e" and a combining acute accent: three bytes and two code points, but one
  // character to a reader. A cut that counted bytes or code points would keep fewer letters and
  // could part a letter from its accent.
  for (int i = 0; i < 121; ++i) accented += "e\xCC\x81";
  std::string kept;
  for (int i = 0; i < 117; ++i) kept += "e\xCC\x81";
  EXPECT_EQ(TranscriptParser::boundedTitle(accented), kept + "...");
}

// Context a program injects as a user record is stored as a system message, so it never
// becomes a prompt or the title; reasoning keeps no encrypted content.
TEST(SessionAssembly, InjectedContextIsSystemAndReasoningKeepsNoEncryptedContent) {
  TempFolder folder;
  const auto item = [](const Json& payload) {
    return jsonLine({{"timestamp", "2026-01-08T10:00:01Z"}, {"type", "response_item"}, {"payload", payload}});
  };
  const auto userItem = [&](const std::string& text) {
    return item({{"type", "message"},
                 {"role", "user"},
                 {"content", Json::array({{{"type", "input_text"}, {"text", text}}})}});
  };
  // The second context item starts with two spaces, so the check for injected context has to look
  // past leading white space. The session_meta line gives the identity and adds no message, which
  // is why four roles are expected from five lines.
  const std::string codex =
      jsonLine({{"timestamp", "2026-01-08T10:00:00Z"},
                {"type", "session_meta"},
                {"payload", {{"id", "cx"}, {"timestamp", "2026-01-08T10:00:00Z"}, {"cwd", "/w"}}}}) +
      userItem("<user_instructions>\nbe brief\n</user_instructions>") +
      userItem("  <environment_context>\n<cwd>/w</cwd>\n</environment_context>") + userItem("Rename the module") +
      item({{"type", "reasoning"},
            {"id", "rs_1"},
            {"summary", Json::array({{{"type", "summary_text"}, {"text", "thinking it over"}}})},
            {"encrypted_content", "gAAAA-secret"}});
  makeFolders(folder / "codex");
  writeFile(folder / "codex/rollout-cx.jsonl", codex);
  KnowledgeResult<ParsedSession> session = parseAll(folder / "codex/rollout-cx.jsonl", Provider::kCodex);
  ASSERT_TRUE(session.ok()) << session.error().message;
  std::vector<std::string> roles;
  for (const TranscriptMessage& message : session.value().messages) roles.push_back(message.role);
  // The order of the file is kept: both context items change role in place instead of being
  // dropped, and the reasoning item counts as an assistant message. The title then comes from the
  // third message, the first one still held as a user's.
  EXPECT_EQ(roles, (std::vector<std::string>{"system", "system", "user", "assistant"}));
  EXPECT_EQ(session.value().title, "Rename the module");
  const CanonicalBlock& thinking = session.value().messages.back().blocks.at(0);
  EXPECT_EQ(thinking.kind, "thinking");
  // The name of the field and its value are searched for separately, so moving the value under
  // another key would also fail the test.
  EXPECT_EQ(thinking.payloadJSON.find("encrypted_content"), std::string::npos) << thinking.payloadJSON;
  EXPECT_EQ(thinking.payloadJSON.find("gAAAA-secret"), std::string::npos);

  // Grok goes through the same rule with another tag, user_info, and with records that have
  // neither a timestamp nor an envelope. The size is asserted before the first message is indexed,
  // since a dropped record would make that access invalid.
  const std::string grok = jsonLine({{"type", "user"}, {"content", "<user_info>\nOS: linux\n</user_info>"}}) +
                           jsonLine({{"type", "user"}, {"content", "Count the notes"}});
  makeFolders(folder / "grok/g1");
  writeFile(folder / "grok/g1/chat_history.jsonl", grok);
  KnowledgeResult<ParsedSession> grokSession = parseAll(folder / "grok/g1/chat_history.jsonl", Provider::kGrok);
  ASSERT_TRUE(grokSession.ok()) << grokSession.error().message;
  ASSERT_EQ(grokSession.value().messages.size(), 2u);
  EXPECT_EQ(grokSession.value().messages[0].role, "system");
  EXPECT_EQ(grokSession.value().title, "Count the notes");
}

// Older Codex rollouts write no {"type", "payload"} envelope: a first line of identity and
// items at the top level, flat role and tool lines named by the file, or one indented
// document {"session", "items"} in a ".json" file.
TEST(SessionAssembly, ReadsCodexRolloutsFromBeforeTheEventEnvelope) {
  TempFolder folder;
  makeFolders(folder / "codex");
  struct Case {
    std::string name;
    std::vector<Json> lines;
    std::string id;
    std::string startedAt;
    std::string title;
    std::vector<std::string> outline;  // role:kinds per message
    bool document = false;  // the one line is the file's whole document, written indented
  };
  // The first case takes its id from the opening identity line, whose instructions add no message,
  // and the record_type lines add none either. The flat case has no identity at all, so its name,
  // which is also the file's stem, becomes the id, and its first line supplies the start time. The
  // document case must give the same outline as the first one, although its items sit in one
  // array.
  const Case cases[] = {
      {"rollout-items",
       {{{"id", "legacy-1"}, {"timestamp", "2025-04-01T10:00:00Z"}, {"instructions", "be brief"},
         {"git", {{"commit_hash", "abc"}}}},
        {{"record_type", "state"}},
        {{"type", "message"}, {"role", "user"},
         {"content", Json::array({{{"type", "input_text"}, {"text", "Sort the list"}}})}},
        {{"type", "reasoning"}, {"id", "rs_1"},
         {"summary", Json::array({{{"type", "summary_text"}, {"text", "thinking"}}})},
         {"content", Json::array()}, {"encrypted_content", "gAAA"}},
        {{"type", "function_call"}, {"name", "shell"}, {"arguments", "{\"cmd\":\"ls\"}"}, {"call_id", "c1"}},
        {{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "a\nb"}},
        {{"record_type", "state"}},
        {{"type", "message"}, {"role", "assistant"},
         {"content", Json::array({{{"type", "output_text"}, {"text", "Done"}}})}}},
       "legacy-1", "2025-04-01T10:00:00Z", "Sort the list",
       {"user:text", "assistant:thinking", "assistant:tool_call", "tool:tool_result", "assistant:text"}},
      {"rollout-flat",
       {{{"role", "user"}, {"content", "Count the files"}, {"model", "o4"}, {"timestamp", "2025-03-01T09:00:00Z"}},
        {{"type", "tool_call"}, {"function", "shell"}, {"arguments", {{"cmd", "ls"}}},
         {"timestamp", "2025-03-01T09:00:01Z"}},
        {{"type", "tool_result"}, {"name", "shell"}, {"result", "3 files"}, {"timestamp", "2025-03-01T09:00:02Z"}},
        {{"role", "assistant"}, {"content", "There are 3"}, {"model", "o4"}, {"timestamp", "2025-03-01T09:00:03Z"}}},
       "rollout-flat", "2025-03-01T09:00:00Z", "Count the files",
       {"user:text", "assistant:tool_call", "tool:tool_result", "assistant:text"}},
      {"rollout-2025-04-02-doc",
       {{{"session", {{"timestamp", "2025-04-02T08:00:00Z"}, {"id", "legacy-2"}, {"instructions", ""}}},
         {"items",
          Json::array(
              {{{"type", "message"}, {"role", "user"},
                {"content", Json::array({{{"type", "input_text"}, {"text", "Rename the file"}}})}},
               {{"type", "reasoning"}, {"id", "rs_2"},
                {"summary", Json::array({{{"type", "summary_text"}, {"text", "mv"}}})},
                {"encrypted_content", "gAAA"}},
               {{"type", "function_call"}, {"name", "shell"}, {"arguments", "{\"cmd\":\"mv\"}"},
                {"call_id", "c2"}},
               {{"type", "function_call_output"}, {"call_id", "c2"}, {"output", "ok"}},
               {{"type", "message"}, {"role", "assistant"},
                {"content", Json::array({{{"type", "output_text"}, {"text", "Renamed"}}})}}})}}},
       "legacy-2", "2025-04-02T08:00:00Z", "Rename the file",
       {"user:text", "assistant:thinking", "assistant:tool_call", "tool:tool_result", "assistant:text"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    // A document is dumped with indentation, so a single JSON value covers many lines and no line
    // parses alone. The other cases hold one complete record on each line.
    for (const Json& line : c.lines) bytes += c.document ? line.dump(2) : jsonLine(line);
    // The extension belongs to the case: the indented document goes to a ".json" file and the
    // line-based forms to ".jsonl".
    const std::string file = folder / ("codex/" + c.name + (c.document ? ".json" : ".jsonl"));
    writeFile(file, bytes);
    KnowledgeResult<ParsedSession> session = parseAll(file, Provider::kCodex);
    ASSERT_TRUE(session.ok()) << session.error().message;
    EXPECT_EQ(session.value().id, c.id);
    EXPECT_EQ(session.value().startedAt, c.startedAt);
    EXPECT_EQ(session.value().title, c.title);
    std::vector<std::string> outline;
    for (const TranscriptMessage& message : session.value().messages) {
      std::string kinds;
      for (const CanonicalBlock& block : message.blocks) kinds += (kinds.empty() ? "" : ",") + block.kind;
      outline.push_back(message.role + ":" + kinds);
    }
    EXPECT_EQ(outline, c.outline);
    // The offset tried here is just behind the first line break of the indented text. In a
    // line-based file such a place would be a valid start for an append, so the refusal must come
    // from the form of the file and not from the byte before the offset.
    if (c.document) {
      // The program rewrites the whole document each turn: a grown file is read again from
      // its start, even where its old size ends just after a line break.
      EXPECT_FALSE(TranscriptParser::canAppend(file, static_cast<std::int64_t>(bytes.find('\n') + 1)));
    }
  }
  // A file in none of the forms is a failure, never an empty session.
  const std::string odd = folder / "codex/rollout-odd.jsonl";
  // No line here has a known form, so the whole file is refused. One recognized line changes that:
  // ReadsEveryFlatCodexMessageLineOrCountsIt has the same {"foo": 1} beside a usable message and
  // expects it to be counted as skipped only.
  writeFile(odd, jsonLine({{"foo", 1}}) + jsonLine({{"bar", {{"baz", 2}}}}));
  const std::string oddDocument = folder / "codex/rollout-odd.json";
  // This document has a "session" but no "items". The identity alone is not enough to recognize
  // the form, otherwise the file would pass as a session without messages.
  writeFile(oddDocument, Json({{"session", {{"id", "x"}}}, {"entries", Json::array()}}).dump(2));
  for (const std::string& file : {odd, oddDocument}) {
    SCOPED_TRACE(file);
    KnowledgeResult<ParsedSession> refused = parseAll(file, Provider::kCodex);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "transcript_unrecognized");
  }
}

// A flat Codex line takes its text from "content" or "message" (text or parts) and its time
// from "timestamp" or "created_at"; a line the reader cannot place is counted as skipped.
TEST(SessionAssembly, ReadsEveryFlatCodexMessageLineOrCountsIt) {
  TempFolder folder;
  makeFolders(folder / "codex");
  struct Shape {
    std::string name;
    Json prompt;  // the user's line without its time
  };
  const Json parts = Json::array({{{"type", "input_text"}, {"text", "please say hi"}}});
  const Shape shapes[] = {
      {"role and content", {{"role", "user"}, {"content", "please say hi"}, {"model", "m1"}}},
      {"role and message", {{"role", "user"}, {"message", "please say hi"}, {"model", "m1"}}},
      {"role and message parts", {{"role", "user"}, {"message", parts}}},
      {"typed message with content", {{"type", "message"}, {"role", "user"}, {"content", parts}}},
      {"typed message with message", {{"type", "message"}, {"role", "user"}, {"message", "please say hi"}}},
  };
  for (const Shape& shape : shapes) {
    // Five shapes with two time keys make ten parses, and each must give the same text, times and
    // title. The key is also used in the assistant's line, so both the start and the update time
    // depend on it.
    for (const char* timeKey : {"timestamp", "created_at"}) {
      SCOPED_TRACE(shape.name + " with " + timeKey);
      // The shape is constant and serves both time keys, so the time goes into a copy. Writing it
      // into a shared object would leave "timestamp" in place when "created_at" is tested.
      Json prompt = shape.prompt;
      prompt[timeKey] = "2025-01-01T10:00:00Z";
      const std::string file = folder / "codex/rollout-flat-lines.jsonl";
      writeFile(file, jsonLine(prompt) + jsonLine({{"role", "assistant"}, {"content", "hi there"},
                                                   {timeKey, "2025-01-01T10:00:02Z"}}));
      KnowledgeResult<ParsedSession> session = parseAll(file, Provider::kCodex);
      ASSERT_TRUE(session.ok()) << session.error().message;
      ASSERT_EQ(session.value().messages.size(), 2u);
      EXPECT_EQ(session.value().messages[0].role, "user");
      ASSERT_EQ(session.value().messages[0].blocks.size(), 1u);
      EXPECT_EQ(session.value().messages[0].blocks[0].text, "please say hi");
      EXPECT_EQ(session.value().messages[0].timestamp, "2025-01-01T10:00:00Z");
      EXPECT_EQ(session.value().messages[1].role, "assistant");
      EXPECT_EQ(session.value().startedAt, "2025-01-01T10:00:00Z");
      EXPECT_EQ(session.value().updatedAt, "2025-01-01T10:00:02Z");
      EXPECT_EQ(session.value().title, "please say hi");
      // A zero here matters as much as the text: a line that was understood must not also be
      // reported as lost.
      EXPECT_EQ(session.value().skippedRecords, 0);
    }
  }

  // Lines the reader cannot place: a role without text, a typed message without text, an
  // object of no known form. Bookkeeping records are no loss.
  const std::string file = folder / "codex/rollout-unplaced.jsonl";
  writeFile(file, jsonLine({{"role", "user"}, {"content", ""}, {"timestamp", "2025-01-01T09:00:00Z"}}) +
                      jsonLine({{"type", "message"}, {"role", "user"}}) + jsonLine({{"foo", 1}}) +
                      jsonLine({{"record_type", "state"}}) +
                      jsonLine({{"role", "user"}, {"content", "kept"}, {"created_at", "2025-01-01T10:00:00Z"}}));
  KnowledgeResult<ParsedSession> session = parseAll(file, Provider::kCodex);
  ASSERT_TRUE(session.ok()) << session.error().message;
  ASSERT_EQ(session.value().messages.size(), 1u);
  // Of the five lines, the empty prompt, the typed message without text and the unknown object
  // make the three skipped ones. The record_type line is not counted, and the last line is the one
  // message kept.
  EXPECT_EQ(session.value().skippedRecords, 3);
  // The skipped prompt carries an earlier time, 09:00. The session starts at 10:00, so a line that
  // gives no message gives no date either.
  EXPECT_EQ(session.value().startedAt, "2025-01-01T10:00:00Z");
}

TEST(SessionAssembly, KeepsMessagesWithinTheLimits) {
  TempFolder folder;
  const std::string file = folder / "t.jsonl";
  std::string bytes;
  for (int i = 0; i < 3; ++i)
    bytes += jsonLine(claudeRecord("user", "S", "u" + std::to_string(i), "m"));
  writeFile(file, bytes);
  // The cap is two and the file holds three messages, so the third one fails the whole parse. The
  // caller gets an error and no shortened session, which would look complete.
  KnowledgeResult<ParsedSession> third = parseAll(file, Provider::kClaude, {1 << 30, 2, 1 << 30});
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().code, "transcript_message_limit");
  EXPECT_EQ(third.error().message, "Transcript exceeds the aggregate message limit");
  // The append path must keep the same cap with the same code. The range covers all three messages
  // from offset 0, so a cap of two is passed here as well.
  KnowledgeResult<TranscriptParser::AppendResult> appended = TranscriptParser::parseAppend(
      file, Provider::kClaude, 0, static_cast<std::int64_t>(bytes.size()), 2, {1 << 30, 2, 1 << 30},
      true, nullptr);
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error().code, "transcript_message_limit");

  // Here the message cap of 10 is out of reach and the 20 retained bytes are what fails. No
  // overflow mode is passed, so this also fixes the default: going over the byte budget is an
  // error unless the caller asks for the window to end.
  KnowledgeResult<ParsedSession> tight = parseAll(file, Provider::kClaude, {1 << 30, 10, 20});
  ASSERT_FALSE(tight.ok());
  EXPECT_EQ(tight.error().code, "transcript_memory_limit");
  EXPECT_EQ(tight.error().message, "Transcript exceeds the aggregate retained byte limit");

  // Ending the window instead: it stops after the last message that fits, at its line's end.
  const std::int64_t one = TranscriptParser::estimatedBytes(
      *TranscriptParser::claudeMessage(claudeRecord("user", "S", "u0", "m"), 0, ""));
  // The budget is twice the estimate for one message plus one byte. The three records differ only
  // in the digit of their id, so two fit and the third would need about one more full estimate.
  KnowledgeResult<ParsedSession> window = TranscriptParser::parse(
      file, Provider::kClaude, static_cast<std::int64_t>(bytes.size()), {1 << 30, 10, 2 * one + 1},
      true, nullptr, TranscriptParser::RetainedByteOverflow::kEndWindow);
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(window.value().messages.size(), 2u);
  // The count covers the two whole lines and nothing of the third, though the parser had to look
  // at that line to find it too large. A caller that continues from this offset therefore starts
  // exactly at the unread message, without losing or repeating one.
  EXPECT_EQ(window.value().consumedBytes,
            static_cast<std::int64_t>(2 * jsonLine(claudeRecord("user", "S", "u0", "m")).size()));
  // A single message larger than the whole budget still fails.
  KnowledgeResult<ParsedSession> single = TranscriptParser::parse(
      file, Provider::kClaude, static_cast<std::int64_t>(bytes.size()), {1 << 30, 10, 3}, true,
      nullptr, TranscriptParser::RetainedByteOverflow::kEndWindow);
  // With a budget of 3 bytes not even the first message fits. Ending the window there would
  // consume nothing, and a caller that continued from the same offset would never get further, so
  // this stays an error even in the mode that ends windows.
  ASSERT_FALSE(single.ok());
  EXPECT_EQ(single.error().code, "transcript_memory_limit");
}

TEST(SessionAssembly, ExternalizesLargeRecordsToPreviewsWithReferences) {
  TempFolder folder;
  const std::string file = folder / "t.jsonl";
  // An "x" is one byte in UTF-8, so the text has 140000 bytes as well as 140000 characters, and
  // the byte count in the payload can be compared directly.
  writeFile(file, jsonLine(claudeRecord("user", "S", "u", std::string(140000, 'x'))));
  KnowledgeResult<ParsedSession> session = parseAll(file, Provider::kClaude);
  ASSERT_TRUE(session.ok());
  const CanonicalBlock& block = session.value().messages.at(0).blocks.at(0);
  // The message stays in the session with the first part of its text, cut to 32768 bytes. The
  // payload must then say that the text is cut, how long it was and which file holds the record,
  // or the preview would pass for the full text.
  EXPECT_EQ(block.text.size(), 32768u);
  const Json payload = parseJsonDocument(block.payloadJSON).value();
  EXPECT_EQ(payload["storage"], "source_record_v1");
  EXPECT_EQ(payload["source"]["path"], file);
  EXPECT_EQ(payload["original_text_utf8_bytes"], 140000);
  EXPECT_EQ(payload["text_truncated"], true);
}

TEST(SessionAssembly, AppendsContinueOnlyAfterANewline) {
  TempFolder folder;
  const std::string file = folder / "t.jsonl";
  const std::string line = jsonLine(claudeRecord("user", "S", "u", "x"));
  // The file ends with the first four bytes of a second record, as it would while a program is
  // still writing a line.
  writeFile(file, line + line.substr(0, 4));
  const std::int64_t end = static_cast<std::int64_t>(line.size());
  // The FIFO has no writer, and a plain blocking open for reading would wait for one without end.
  // The case below therefore also checks that canAppend answers for such a path instead of
  // hanging.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::int64_t offset;
    bool appendable;
  };
  // A stored copy that took a final line before its newline ends at that line's "}".
  const std::string taken = folder / "taken.jsonl";
  writeFile(taken, line + "{}\n");
  // In the first file only the offset right after the newline is accepted. Offset 0, a place
  // inside the line, one past the end of the file, a missing file and a FIFO are all refused. In
  // the second file end + 2 lies between "{}" and its newline, so a whole record is behind it and
  // it counts, while end + 1 would split the braces.
  for (const Case& c : {Case{file, 0, false}, Case{file, end, true}, Case{file, end - 3, false},
                        Case{file, end + 100, false}, Case{folder / "none", 1, false},
                        Case{folder / "fifo", 1, false}, Case{taken, end + 2, true},
                        Case{taken, end + 1, false}}) {
    SCOPED_TRACE(c.file + " @" + std::to_string(c.offset));
    EXPECT_EQ(TranscriptParser::canAppend(c.file, c.offset), c.appendable);
  }
  // The finished second line replaces the partial one, while the first line keeps its bytes, so
  // the old offset still marks the same boundary.
  const std::string grown = line + jsonLine(claudeRecord("assistant", "OTHER", "a", "y", "Z"));
  writeFile(file, grown);
  // The range starts at the end of the stored copy and the caller passes 5 as the next free
  // ordinal, since the parser does not see the earlier messages. The new message must take that
  // number and not start again at 0.
  KnowledgeResult<TranscriptParser::AppendResult> appended = TranscriptParser::parseAppend(
      file, Provider::kClaude, end, static_cast<std::int64_t>(grown.size()), 5, kAssemblyLimits, true,
      nullptr);
  ASSERT_TRUE(appended.ok());
  ASSERT_EQ(appended.value().messages.size(), 1u);
  EXPECT_EQ(appended.value().messages[0].ordinal, 5);
  EXPECT_EQ(appended.value().updatedAt, "Z");
  // The value is a position in the file and not the length of the new part: it equals the size of
  // both lines, although only the second was read. It can thus serve as the start of the next
  // append.
  EXPECT_EQ(appended.value().consumedBytes, static_cast<std::int64_t>(grown.size()));
}

// "role:kind,kind" of each message.
std::vector<std::string> outline(const ParsedSession& session) {
  std::vector<std::string> out;
  for (const TranscriptMessage& message : session.messages) {
    std::string kinds;
    for (const CanonicalBlock& block : message.blocks) {
      // The comma goes only before a second or later kind, so one block gives "user:text" and a
      // message without blocks would give "user:" with nothing after it.
      kinds += (kinds.empty() ? "" : ",") + block.kind;
    }
    out.push_back(message.role + ":" + kinds);
  }
  return out;
}

// A translation writes a Codex reply that speaks and calls tools as one item per piece; the
// items marked as continuing join the message before them, block ordinals running on. A
// continuing item with no message before it in the window is a message of its own.
TEST(SessionAssembly, ACodexItemThatContinuesJoinsTheMessageBeforeIt) {
  TempFolder folder;
  const auto item = [](Json payload) {
    return jsonLine(Json{{"type", "response_item"}, {"timestamp", "T"}, {"payload", std::move(payload)}});
  };
  const std::string opening =
      jsonLine(Json{{"type", "session_meta"}, {"payload", {{"id", "S"}}}}) +
      item({{"type", "message"}, {"role", "assistant"}, {"content", Json::array({{{"type", "output_text"}, {"text", "Checking."}}})}});
  // The four items cover each state of the mark. The first call and its output carry it as true
  // and join the spoken reply. The second call has no mark and its output has it as false, and
  // both of these must start a message of their own.
  const std::string continuing =
      item({{"type", "function_call"}, {"name", "shell"}, {"arguments", "pwd"}, {"call_id", "c"}, {"orvanel_continues", true}}) +
      item({{"type", "function_call_output"}, {"call_id", "c"}, {"output", "/w"}, {"orvanel_continues", true}}) +
      item({{"type", "function_call"}, {"name", "shell"}, {"arguments", "ls"}, {"call_id", "d"}}) +
      item({{"type", "function_call_output"}, {"call_id", "d"}, {"output", "a"}, {"orvanel_continues", false}});
  const std::string file = folder / "rollout-S.jsonl";
  writeFile(file, opening + continuing);
  KnowledgeResult<ParsedSession> session = parseAll(file, Provider::kCodex);
  ASSERT_TRUE(session.ok()) << session.error().message;
  // The joined output sits inside the assistant's message, although an output that stands alone
  // becomes a message with the role "tool". The role thus comes from the message that is joined
  // and not from the item.
  EXPECT_EQ(outline(session.value()),
            (std::vector<std::string>{"assistant:text,tool_call,tool_result", "assistant:tool_call", "tool:tool_result"}));
  std::vector<std::int64_t> ordinals;
  for (const CanonicalBlock& block : session.value().messages.at(0).blocks) ordinals.push_back(block.ordinal);
  EXPECT_EQ(ordinals, (std::vector<std::int64_t>{0, 1, 2}));
  // Joined items use up no message number: five payload items give three messages, and the one
  // after the joined reply is number 1.
  EXPECT_EQ(session.value().messages.at(1).ordinal, 1);

  // The window opens after the spoken reply, so the first call is marked as continuing but has
  // nothing before it. It starts a message with ordinal 1, its output then joins that one, and the
  // unmarked pair adds two more, which makes three.
  KnowledgeResult<TranscriptParser::AppendResult> appended = TranscriptParser::parseAppend(
      file, Provider::kCodex, static_cast<std::int64_t>(opening.size()),
      static_cast<std::int64_t>(opening.size() + continuing.size()), 1, kAssemblyLimits, true, nullptr);
  ASSERT_TRUE(appended.ok());
  ASSERT_EQ(appended.value().messages.size(), 3u);
  EXPECT_EQ(appended.value().messages[0].blocks.size(), 2u);  // the call and its output
  EXPECT_EQ(appended.value().messages[0].ordinal, 1);
}

TEST(SessionAssembly, ReadsTheRecordShapesTheProvidersWriteToday) {
  TempFolder folder;
  // The fixtures must be written before the table is walked, since its paths are relative to this
  // folder.
  testing::generateFixtures("shapes", folder.path());
  struct Case {
    std::string file;
    Provider provider;
    std::string title;
    std::vector<std::string> outline;
    std::string parent = "";
  };
  // Later checks pick cases[0] and cases[3] by position, so a new row belongs at the end, or those
  // two indexes have to move with it.
  const Case cases[] = {
      // Steps: the prompt, the planner's reasoning, text and tool call, a tool's output;
      // the SYSTEM steps are bookkeeping.
      {"ag/walkthrough/.system_generated/logs/transcript_full.jsonl", Provider::kAntigravity,
       "Refactor the quasar loader",
       {"user:text", "assistant:thinking,text,tool_call", "tool:tool_result"}},
      // Prompts only as events, answers as items (whose events repeat them).
      {"codex/2026/01/08/rollout-events.jsonl", Provider::kCodex, "Rename the zephyr module",
       {"user:text", "assistant:text", "user:text", "assistant:text"}},
      {"codex/2026/01/08/rollout-both.jsonl", Provider::kCodex, "Explain the cache",
       {"user:text", "assistant:text"}},
      {"grok/g-parts/chat_history.jsonl", Provider::kGrok, "Summarize the nebula notes",
       {"user:text,url", "assistant:thinking", "assistant:tool_call", "tool:tool_result",
        "assistant:text"}},
      {"grok/g-parts/helper-1/chat_history.jsonl", Provider::kGrok, "Count the notes",
       {"user:text", "assistant:text"}},
      {"claude/proj/S/subagents/agent-x.jsonl", Provider::kClaude, "Survey the tables",
       {"user:text", "assistant:text"}, "S"},
      {"claude/proj/S.jsonl", Provider::kClaude, "Plan the migration",
       {"user:text", "assistant:text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    KnowledgeResult<ParsedSession> session = parseAll(folder / c.file, c.provider);
    ASSERT_TRUE(session.ok()) << session.error().message;
    EXPECT_EQ(session.value().title, c.title);
    EXPECT_EQ(outline(session.value()), c.outline);
    // Only the file under "subagents" has a parent, the session "S" whose folder it lies in. The
    // other rows keep the empty default, including the Grok helper in its nested folder.
    EXPECT_EQ(session.value().parentSessionID, c.parent);
  }

  KnowledgeResult<ParsedSession> steps =
      parseAll(folder / cases[0].file, Provider::kAntigravity);
  ASSERT_TRUE(steps.ok());
  // This is a reference into the parsed session, not a copy, so "steps" has to stay alive and
  // unchanged while it is used.
  const std::vector<TranscriptMessage>& ag = steps.value().messages;
  EXPECT_EQ(ag[0].timestamp, "2026-01-07T10:00:01Z");
  EXPECT_EQ(ag[1].blocks[0].text, "The loader lives in src.");
  // The planner's step became one message with three blocks: reasoning at 0, text at 1 and the
  // tool call at 2. The call keeps its tool's name in "name" and its arguments as JSON in "text",
  // with the slash escaped as in other JSON this program writes.
  EXPECT_EQ(ag[1].blocks[2].name, "view_file");
  EXPECT_EQ(ag[1].blocks[2].text, R"({"path":"src\/loader.py"})");
  EXPECT_EQ(ag[2].blocks[0].text, "def load(): pass");

  KnowledgeResult<ParsedSession> grok = parseAll(folder / cases[3].file, Provider::kGrok);
  ASSERT_TRUE(grok.ok());
  const std::vector<TranscriptMessage>& g = grok.value().messages;
  EXPECT_EQ(g[0].blocks[0].text, "Summarize the nebula notes");
  EXPECT_EQ(g[1].blocks[0].text, "Read notes first");
  EXPECT_EQ(g[1].blocks[0].payloadJSON.find("ZW5jcnlwdGVk"), std::string::npos);
  EXPECT_EQ(g[2].blocks[0].name, "read_file");
  // The call and its result are separate messages here, so the shared id is what ties them
  // together. Losing it on either side would leave the result without its call.
  EXPECT_EQ(g[2].blocks[0].callID, "call_1");
  EXPECT_EQ(g[3].blocks[0].callID, "call_1");
  EXPECT_EQ(g[3].blocks[0].text, "nebula: 3 notes");
  // summary.json dates the session and names its folder.
  EXPECT_EQ(grok.value().startedAt, "2026-01-09T08:00:00Z");
  EXPECT_EQ(grok.value().updatedAt, "2026-01-09T08:05:00Z");
  EXPECT_EQ(grok.value().cwd, "/w/grok-repo");

  // Without a prompt, the summary's title.
  makeFolders(folder / "grok/quiet");
  // The only record is the assistant's, so there is no user message to take a title from.
  writeFile(folder / "grok/quiet/chat_history.jsonl",
            jsonLine({{"type", "assistant"}, {"content", "unprompted"}}));
  writeFile(folder / "grok/quiet/summary.json", R"({"generated_title":"Generated  title"})");
  KnowledgeResult<ParsedSession> quiet =
      parseAll(folder / "grok/quiet/chat_history.jsonl", Provider::kGrok);
  ASSERT_TRUE(quiet.ok());
  // The double space in the summary's title becomes one, so a title from a side file gets the same
  // white-space treatment as one from a message.
  EXPECT_EQ(quiet.value().title, "Generated title");
}

TEST(SessionAssembly, ACodexRoleTakesEventsOnlyWhileTheFileHoldsNoItemOfIt) {
  TempFolder folder;
  const std::string file = folder / "rollout.jsonl";
  auto event = [](const std::string& type, const std::string& text) {
    return jsonLine({{"type", "event_msg"}, {"payload", {{"type", type}, {"message", text}}}});
  };
  auto item = [](const std::string& role, const std::string& text) {
    return jsonLine({{"type", "response_item"},
                     {"payload", {{"type", "message"}, {"role", role}, {"content", text}}}});
  };
  // At this point the user has spoken only through an event and the assistant only through an
  // item. The tail then adds the first user item, together with an event that repeats it.
  const std::string head = event("user_message", "one") + item("assistant", "a1");
  const std::string tail = item("user", "two") + event("user_message", "two");
  writeFile(file, head + tail);
  const std::int64_t split = static_cast<std::int64_t>(head.size());
  KnowledgeResult<TranscriptParser::CodexMessageOffsets> offsets =
      TranscriptParser::codexMessageOffsets(file, split + static_cast<std::int64_t>(tail.size()),
                                            nullptr);
  ASSERT_TRUE(offsets.ok());
  // Each offset is where the first item of that role begins: the user's at the start of the tail,
  // the assistant's right after the first event line.
  EXPECT_EQ(offsets.value().user, split);
  EXPECT_EQ(offsets.value().assistant, static_cast<std::int64_t>(event("user_message", "one").size()));
  // The head alone takes its prompt from the event; the whole file, from the item only.
  const TranscriptParser::CodexEventRoles before = offsets.value().eventRolesBefore(split);
  // The user item begins exactly at the split, which does not count as before it, so events still
  // speak for the user there. The assistant's item lies earlier, so assistant events are already
  // shut out.
  EXPECT_TRUE(before.user);
  EXPECT_FALSE(before.assistant);
  KnowledgeResult<ParsedSession> whole = parseAll(file, Provider::kCodex);
  ASSERT_TRUE(whole.ok());
  // The prompt "one" is gone and "two" appears once, although it was written as item and event. A
  // copy made from the head alone would hold "one" as its prompt, so adding the tail to that copy
  // would not give the same session as reading the whole file.
  EXPECT_EQ(outline(whole.value()), (std::vector<std::string>{"assistant:text", "user:text"}));
  EXPECT_EQ(whole.value().title, "two");
}

TEST(SessionAssembly, ReadsGrokAndAntigravitySideFilesOnlyWhenSafe) {
  TempFolder folder;
  const std::string history = jsonLine({{"type", "user"}, {"content", "x"}});
  struct Case {
    std::string name;
    std::function<void(const std::string& session)> prepare;
    std::string cwd;
  };
  // The link's target is readable and holds a usable cwd. If "/linked" turned up in the result,
  // the link had been followed.
  const std::string target = folder / "target.json";
  writeFile(target, R"({"cwd":"/linked"})");
  // A side file that is refused costs only its information: in each case the parse must succeed,
  // and an empty cwd shows that the file was passed over. The FIFO has no writer, so a reader that
  // opened it in the ordinary blocking way would hang the test.
  const Case cases[] = {
      {"a plain file",
       [&](const std::string& s) { writeFile(s + "/prompt_context.json", R"({"cwd":"/w"})"); },
       "/w"},
      {"a link",
       [&](const std::string& s) {
         ::symlink(target.c_str(), (s + "/prompt_context.json").c_str());
       },
       ""},
      {"a folder", [&](const std::string& s) { makeFolders(s + "/prompt_context.json"); }, ""},
      {"a FIFO",
       [&](const std::string& s) { ::mkfifo((s + "/prompt_context.json").c_str(), 0600); }, ""},
      {"over 1 MiB",
       [&](const std::string& s) {
         // The padding alone is 1048576 bytes, so the braces and keys around it push the file over
         // 1 MiB. Its JSON is valid and names "/w", which leaves the size as the reason for the
         // empty cwd.
         writeFile(s + "/prompt_context.json",
                   R"({"cwd":"/w","pad":")" + std::string(1048576, 'p') + "\"}");
       },
       ""},
      {"not an object", [&](const std::string& s) { writeFile(s + "/prompt_context.json", "[1]"); },
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps the side file of one from being found by the next.
    const std::string session = folder / ("grok/s" + std::to_string(n++));
    makeFolders(session);
    writeFile(session + "/chat_history.jsonl", history);
    c.prepare(session);
    KnowledgeResult<ParsedSession> parsed =
        parseAll(session + "/chat_history.jsonl", Provider::kGrok);
    ASSERT_TRUE(parsed.ok());
    // The id is the name of the session's folder. The counter was already raised when the path was
    // built, hence n - 1.
    EXPECT_EQ(parsed.value().id, "s" + std::to_string(n - 1));
    EXPECT_EQ(parsed.value().cwd, c.cwd);
  }

  const std::string session = folder / "ag/sess";
  makeFolders(session + "/.system_generated/logs");
  const std::string transcript = session + "/.system_generated/logs/transcript.jsonl";
  writeFile(transcript, jsonLine({{"source", "USER"}, {"content", "x"}}));
  // None of these three files may change the id. The first has only a title, the second only a
  // cwd, and the hidden one does name an id but is ignored, so the folder's name "sess" remains
  // while the cwd comes from b.json.
  writeFile(session + "/a.JSON", R"({"title":"no id"})");
  writeFile(session + "/b.json", R"({"cwd":"/w/b"})");
  writeFile(session + "/.hidden.json", R"({"id":"hidden"})");
  KnowledgeResult<ParsedSession> parsed = parseAll(transcript, Provider::kAntigravity);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().id, "sess");
  EXPECT_EQ(parsed.value().cwd, "/w/b");
  // The mixed-case extension is accepted, and an id from a side file now wins over the folder's
  // name. The two files that hold only a title must not keep the search from reaching it.
  writeFile(session + "/C.Json", R"({"id":"ag-c"})");
  writeFile(session + "/b.json", R"({"title":"none"})");
  parsed = parseAll(transcript, Provider::kAntigravity);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().id, "ag-c");
}

TEST(CodexSessionMetadata, TakesIdentityParentsForkPointAndLineage) {
  struct Case {
    std::string name;
    std::string payload;
    std::string id;
    std::string parent;
    std::optional<std::int64_t> fork;
    std::string lineage;
  };
  // The lineage keeps the source values as they were written, while the fork point is converted:
  // the text "12" stays quoted in the lineage but becomes the number 12. A JSON number loses its
  // fraction (7.9 gives 7), a text with a fraction gives nothing, and 9223372036854775808 is one
  // more than 64 signed bits can hold, so it gives nothing instead of wrapping round.
  const Case cases[] = {
      {"id and cwd only", R"({"id":"S","cwd":"W"})", "S", "", std::nullopt, "{}"},
      {"fork point as text",
       R"({"id":"S","forked_from_id":"F","forked_from_ordinal_exclusive":"12"})", "S", "F", 12,
       R"({"forked_from_id":"F","forked_from_ordinal_exclusive":"12"})"},
      {"a direct parent wins over the fork",
       R"({"id":"S","forked_from_id":"F","parent_thread_id":"P"})", "S", "P", std::nullopt,
       R"({"forked_from_id":"F","parent_thread_id":"P"})"},
      {"a spawned thread's parent",
       R"({"id":"S","source":{"subagent":{"thread_spawn":{"parent_thread_id":"T"}}}})", "S", "T",
       std::nullopt, R"({"source":{"subagent":{"thread_spawn":{"parent_thread_id":"T"}}}})"},
      {"history base", R"({"session_id":"Q","history_base":{"thread_id":"H"}})", "Q", "H",
       std::nullopt, R"({"history_base":{"thread_id":"H"}})"},
      {"neither id: the file name", R"({"forked_from_ordinal_exclusive":7.9})", "rollout", "", 7,
       R"({"forked_from_ordinal_exclusive":7.9})"},
      {"a fraction in text is no number", R"({"id":"S","forked_from_ordinal_exclusive":"7.9"})",
       "S", "", std::nullopt, R"({"forked_from_ordinal_exclusive":"7.9"})"},
      {"a boolean counts as 1", R"({"id":"S","forked_from_ordinal_exclusive":true})", "S", "", 1,
       R"({"forked_from_ordinal_exclusive":true})"},
      {"out of range", R"({"id":"S","forked_from_ordinal_exclusive":"9223372036854775808"})", "S",
       "", std::nullopt, R"({"forked_from_ordinal_exclusive":"9223372036854775808"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the name to fall back on. It becomes the id only in the case whose
    // payload has neither "id" nor "session_id".
    const CodexSessionMetadata metadata =
        TranscriptParser::codexMetadata(parseJsonDocument(c.payload).value(), "rollout");
    EXPECT_EQ(metadata.id, c.id);
    EXPECT_EQ(metadata.parentSessionID, c.parent);
    EXPECT_EQ(metadata.forkPointOrdinal, c.fork);
    EXPECT_EQ(metadata.lineageJSON, c.lineage);
  }
  // The digits of this value without their sign are one too large for the type. A conversion that
  // read them first and negated afterwards would refuse or overflow, so the lowest value is tested
  // on its own.
  const Json minimum = "-9223372036854775808";
  EXPECT_EQ(TranscriptParser::integer(&minimum), std::numeric_limits<std::int64_t>::min());
}

TEST(CodexSessionMetadata, ReadsOnlyTheFirstLine) {
  TempFolder folder;
  const std::string meta =
      jsonLine({{"type", "session_meta"}, {"payload", {{"id", "S"}, {"cwd", "W"}}}});
  const std::string item = jsonLine({{"type", "response_item"}, {"payload", Json::object()}});
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> id;
  };
  // A blank first line counts as the first line, so metadata behind it is not found. A missing
  // newline at the end does no harm as long as the JSON is complete: the last case drops just that
  // one byte and must still give "S".
  const Case cases[] = {
      {"metadata first", meta + item, "S"},
      {"metadata on the second line", item + meta, std::nullopt},
      {"an empty file", "", std::nullopt},
      {"a leading newline", "\n" + meta, std::nullopt},
      {"an unterminated first line", meta.substr(0, meta.size() - 1), "S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder / "rollout-x.jsonl";
    writeFile(file, c.bytes);
    KnowledgeResult<std::optional<CodexSessionMetadata>> read =
        TranscriptParser::authoritativeCodexMetadata(file, nullptr);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().has_value(), c.id.has_value());
    // The check above reports a mismatch but lets the test go on, so both sides are tested before
    // either is dereferenced.
    if (c.id && read.value()) {
      EXPECT_EQ(read.value()->id, *c.id);
    }
  }
  KnowledgeResult<std::optional<CodexSessionMetadata>> missing =
      TranscriptParser::authoritativeCodexMetadata(folder / "none", nullptr);
  // A file that cannot be opened is an error, whereas an empty one is a success without a value.
  // Callers can thus tell "no metadata" from "not read".
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "source_open_failed");
}

// A full parse is more lenient than authoritativeCodexMetadata, which would find nothing in this
// file because its first line is a message. Here the first session_meta gives id and cwd, the
// second changes neither, and the message written before both is still kept and gives the title.
TEST(SessionAssembly, TakesTheFirstCodexSessionMetadataWhereverItStands) {
  TempFolder folder;
  const std::string file = folder / "rollout-x.jsonl";
  writeFile(
      file,
      jsonLine({{"type", "response_item"},
                {"payload", {{"type", "message"}, {"role", "user"}, {"content", "hi"}}}}) +
          jsonLine({{"type", "session_meta"}, {"payload", {{"id", "first"}, {"cwd", "/a"}}}}) +
          jsonLine({{"type", "session_meta"}, {"payload", {{"id", "second"}}}}));
  KnowledgeResult<ParsedSession> session = parseAll(file, Provider::kCodex);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session.value().id, "first");
  EXPECT_EQ(session.value().cwd, "/a");
  EXPECT_EQ(session.value().messages.size(), 1u);
  EXPECT_EQ(session.value().title, "hi");
}

}  // namespace
}  // namespace orvanel::knowledge
