// The session consumers and reconciliation: launch plans and the Codex resume walk, raw
// reads, export, telemetry, and the order and store side of reconciliation.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

#include "base/base64.h"
#include "base/json_writer.h"
#include "base/sha256.h"
#include "knowledge/cli/orvanel_knowledge_cli.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/store/reconciled_sessions.h"
#include "knowledge/tests/heap_high_water.h"
#include "knowledge/tests/session_consumer_support.h"

namespace orvanel::knowledge {
namespace {

using testing::codexMessage;
using testing::codexMeta;
using testing::errorOf;

// Each test gets a fresh fixture, with its own temporary folder and a runtime that starts at the
// first call of runtime(). Transcripts written to disk reach the commands through the index, while
// store() puts rows straight into the database, which gives a test control over message shapes
// that no provider file has to produce.
class SessionConsumers : public testing::ConsumerHome {
 protected:
  // The sessions whose printed exports are held to fixed bytes below: every shape a message
  // and its blocks take, text the printer must escape or repair, a session without messages,
  // and one whose export is larger than the printer's pieces.
  void storeExportedSessions() {
    // Adding a block leaves the message's own "text" member at "text\nfirst", so "second" stands
    // in the block list alone. Markdown that shows both words must therefore have been built from
    // the blocks.
    Json twoTexts = textMessage(1, "user", "first");
    twoTexts["blocks"].push_back({{"ordinal", 1}, {"kind", "text"}, {"text", "second"}});
    // textMessage makes a text block, so the list is replaced to leave a thinking block alone. In
    // markdown this message gives no section at all, not even a heading, while JSON keeps it.
    Json onlyThinking = textMessage(2, "assistant", "hmm");
    onlyThinking["blocks"] = Json::array({{{"ordinal", 0}, {"kind", "thinking"}, {"text", "hmm"}}});
    store("ex", {textMessage(0, "system", "rules"), twoTexts, onlyThinking,
                 textMessage(3, "assistant", "done")});

    // The text mixes what a JSON printer has to treat differently: quotes, a slash, a newline, a
    // tab, a bare control byte, and characters outside ASCII from inside and outside the basic
    // plane. The space after \x01 also ends the hex escape, which would otherwise swallow the "ca"
    // of the next word.
    Json tool = textMessage(1, "assistant", "a \"quoted\" path/to/file\n\ttab \x01 caf\u00e9 \U0001F600");
    tool["parent_id"] = "m0";
    tool["model"] = "gpt-x";
    // The ordinal jumps from 0 to 2, so a printer that renumbered blocks by position would change
    // the digest. The payload nests objects and an array with a fraction, a null and a boolean,
    // which must keep their types on the way through the store.
    tool["blocks"].push_back({{"ordinal", 2},
                              {"kind", "tool_call"},
                              {"text", "{\"command\":\"ls /\"}"},
                              {"name", "Bash"},
                              {"call_id", "t1"},
                              {"payload", {{"input", {{"command", "ls /"}, {"n", 3}}}, {"z", Json::array({1.5, nullptr, true})}}}});
    // The result carries the same call_id as the tool call above, and its payload is an array
    // where the call's is an object, so both payload forms are exported.
    Json result = textMessage(2, "tool", "out");
    result["blocks"] = Json::array({{{"ordinal", 0}, {"kind", "tool_result"}, {"text", "out"}, {"call_id", "t1"},
                                     {"payload", Json::array({"a/b", 2})}}});
    // Even an empty text gets one block from textMessage, so the list is cleared to get a message
    // that has no blocks.
    Json empty = textMessage(3, "user", "");
    empty["blocks"] = Json::array();
    // Three cut UTF-8 sequences: \xC3 lacks its second byte and is followed by a space, \xE2\x82
    // stops at the end of the string one byte short, and the added block is nothing but the first
    // half of a four-byte character. They cover a break in mid-text, at the end, and as the whole
    // text.
    Json broken = textMessage(4, "user", std::string("bad \xC3 and \xE2\x82"));
    broken["blocks"].push_back({{"ordinal", 1}, {"kind", "text"}, {"text", std::string("\xF0\x9F")}});
    store("shapes", {textMessage(0, "user", "start"), tool, result, empty, broken,
                     textMessage(5, "developer", "dev")});

    // A session row with message_count 0 and no message rows, so that the export has to print an
    // empty list and a markdown title with nothing below it.
    store("none", {});

    // 48 messages of at least 30000 bytes each make more than 1.4 MB of raw text before any
    // escaping. The running length written into each line keeps the lines of a message different
    // from one another.
    std::vector<Json> big;
    for (int i = 0; i < 48; ++i) {
      std::string text = "part " + std::to_string(i) + ": ";
      while (text.size() < 30000) text += "a \"line\" of/the\ttranscript " + std::to_string(text.size()) + "\n";
      big.push_back(textMessage(i, i % 2 == 0 ? "user" : "assistant", text));
    }
    store("big", big);
  }
};

// A wrong command line must fail on its words alone. The proof is indirect: a transcript lies
// ready on disk, and a command that got as far as refreshing the index would leave a row for it in
// the sessions table.
TEST_F(SessionConsumers, ArgumentsAreCheckedBeforeTheIndexIsTouched) {
  struct Case {
    Words words;
    // Written as errorOf gives it, "code: message". A command that wrongly succeeds yields
    // "(succeeded)", so it shows up as a plain mismatch.
    std::string error;
  };
  // Some rows fix which complaint wins when two things are wrong: a bad --offset is reported
  // before a bad --max-bytes, and an unknown --format before a bad --tail. Others sit one past a
  // limit, such as 8388609 against 8388608. An option without its value is unknown_option for
  // fork-plan but a usage error for reconcile.
  const Case cases[] = {
      {{"sessions", "raw"}, "usage: sessions raw requires ID [--offset N] [--max-bytes N]"},
      {{"sessions", "cat", "a", "b"}, "usage: sessions cat requires ID [--offset N] [--max-bytes N]"},
      {{"sessions", "raw", "a", "--offset", "x"}, "invalid_offset: --offset must be zero or greater"},
      {{"sessions", "raw", "a", "--max-bytes", "8388609"},
       "invalid_limit: --max-bytes must be between 1 and 8388608"},
      {{"sessions", "raw", "a", "--offset", "-1", "--max-bytes", "0"},
       "invalid_offset: --offset must be zero or greater"},
      {{"sessions", "export", "a"}, "usage: sessions export requires ID --format json|markdown [--tail N]"},
      {{"sessions", "export", "a", "--format", "json", "--tail", "10001"},
       "invalid_limit: --tail must be between 1 and 10000"},
      {{"sessions", "export", "a", "--tail", "0", "--format", "xml"},
       "usage: sessions export requires ID --format json|markdown [--tail N]"},
      {{"sessions", "resume-plan"}, "usage: sessions resume-plan requires ID [--model MODEL]"},
      {{"sessions", "fork-plan", "a", "--model"}, "unknown_option: Unknown or incomplete option '--model'"},
      {{"sessions", "fresh-plan"}, "usage: sessions fresh-plan requires PROVIDER [--model MODEL]"},
      {{"sessions", "telemetry", "a", "b"}, "usage: sessions telemetry requires exactly one session ID"},
      {{"sessions", "telemetry-summary", "x"}, "usage: Only --limit is accepted here"},
      {{"sessions", "verify"}, "usage: sessions verify requires exactly one session ID"},
      {{"sessions", "translate", "a", "--to", "html"},
       "usage: sessions translate requires ID --to canonical|codex|claude|grok|opencode|antigravity "
       "[--output ABSOLUTE_DIRECTORY]"},
      {{"sessions", "reconcile", "a", "b", "--apply"},
       "usage: sessions reconcile requires LEFT_ID RIGHT_ID [--apply NEW_ID]"},
      {{"sessions", "reconcile", "a", "--apply", "b", "c"},
       "usage: sessions reconcile requires LEFT_ID RIGHT_ID [--apply NEW_ID]"},
      {{"sessions", "reconcile", "a"}, "usage: sessions reconcile requires LEFT_ID RIGHT_ID [--apply NEW_ID]"},
  };
  writeCodex("s", {codexMeta("cx-s"), codexMessage("user", "hello", "2026-01-01T10:00:01Z")});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(errorOf(execute(c.words)), c.error);
  }
  // This count has to come before the next command, because that one has valid words, goes on to
  // look up a session and may fill the index.
  EXPECT_EQ(runtime().database().integer("SELECT count(*) FROM sessions").value(), 0);
  // A word beginning with "--" is an identifier where the words are taken verbatim.
  EXPECT_EQ(errorOf(execute({"sessions", "telemetry", "--x"})),
            "session_not_found: No local session matches '--x'");
}

// The walk goes from a session to its parent until nothing further can be followed, and the last
// ID reached becomes the resume target. The transcripts below give one chain for each way the walk
// can end: at a root, at an unknown parent, at an unclear one, in a cycle, or at the depth limit.
TEST_F(SessionConsumers, CodexResumeWalksToTheAncestorThatCanBeResumed) {
  // The parent ID is nested under source, subagent and thread_spawn here, while c1, c2 and the
  // l-sessions carry a flat parent_thread_id. Both places must lead to the parent.
  const auto thread = [](const std::string& parent) {
    return Json{{"source", {{"subagent", {{"thread_spawn", {{"parent_thread_id", parent}}}}}}}};
  };
  // root, mid and subsub form a chain of two steps, so the answer for subsub is root and not its
  // direct parent mid.
  writeCodex("root", {codexMeta("root"), codexMessage("user", "a", "2026-01-01T10:00:01Z")});
  writeCodex("mid", {codexMeta("mid", thread("root")), codexMessage("user", "b", "2026-01-01T10:00:02Z")});
  writeCodex("subsub", {codexMeta("subsub", thread("mid")), codexMessage("user", "c", "2026-01-01T10:00:03Z")});
  // No transcript has the ID "gone". The walk still answers with that name, so a parent unknown to
  // the index does not turn into an error.
  writeCodex("orphan", {codexMeta("orphan", thread("gone")), codexMessage("user", "d", "2026-01-01T10:00:04Z")});
  // fork and snap carry the same forked_from_id and differ in one message. With it, fork is
  // resumed as itself; without it, snap leads to root.
  writeCodex("fork", {codexMeta("fork", {{"forked_from_id", "root"}}),
                      codexMessage("user", "e", "2026-01-01T10:00:05Z")});
  writeCodex("snap", {codexMeta("snap", {{"forked_from_id", "root"}})});
  writeCodex("pre", {codexMeta("pre", thread("ro")), codexMessage("user", "f", "2026-01-01T10:00:06Z")});
  // This session is here to make "ro" unclear, since it now begins both "root" and "rox".
  writeCodex("rox", {codexMeta("rox"), codexMessage("user", "g", "2026-01-01T10:00:07Z")});
  writeCodex("c1", {codexMeta("c1", {{"parent_thread_id", "c2"}}), codexMessage("user", "h", "2026-01-01T10:00:08Z")});
  writeCodex("c2", {codexMeta("c2", {{"parent_thread_id", "c1"}}), codexMessage("user", "i", "2026-01-01T10:00:09Z")});
  // A line of sessions l0 <- l1 <- ... <- l16, each naming the one before it.
  for (int level = 0; level <= 16; ++level) {
    const std::string id = "l" + std::to_string(level);
    // The dot closes each ID because sessions can be found by a prefix: without it "l1" would also
    // fit l10 to l16, and the chain could not be followed by name. Level 0 gets no extra members
    // and so ends the line.
    Json extra = level == 0 ? Json::object() : Json{{"parent_thread_id", "l" + std::to_string(level - 1) + "."}};
    writeCodex(id, {codexMeta(id + ".", extra), codexMessage("user", id, "2026-01-01T11:00:00Z")});
  }
  struct Case {
    std::string id;
    std::string target;  // or the error
  };
  // The l-rows stand on both sides of the depth limit. From l15. the walk passes l14. down to l0.,
  // which is 15 ancestors and still allowed; l16. has one more and is refused.
  const Case cases[] = {
      {"root", "root"},
      {"subsub", "root"},
      {"orphan", "gone"},
      {"fork", "fork"},   // the snapshot hint counts only without messages
      {"snap", "root"},
      {"pre", "ro"},      // a prefix of two sessions is returned as written
      {"c1", "cyclic_session_lineage: This session has cyclic parent metadata"},
      {"l15.", "l0."},    // 15 ancestors: the farthest
      {"l16.", "session_lineage_too_deep: This session has more than 16 parent levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    KnowledgeResult<Json> plan = execute({"sessions", "resume-plan", c.id});
    // A failed plan has no value to read, so its error is compared with the target column and the
    // checks on the plan are skipped.
    if (!plan) {
      EXPECT_EQ(errorOf(plan), c.target);
      continue;
    }
    EXPECT_EQ(plan.value()["target_session_id"], c.target);
    // The target is reported twice, once as a field and once inside the arguments, and the two
    // must agree, since the arguments are what a launcher would use.
    EXPECT_EQ(plan.value()["args"], Json::array({"resume", c.target}));
  }
  // A fork never walks.
  EXPECT_EQ(run({"sessions", "fork-plan", "subsub"})["args"], Json::array({"fork", "subsub"}));
}

TEST_F(SessionConsumers, ModelsAndFreshPlansFollowTheProvider) {
  writeCodex("s", {codexMeta("cx-s"), codexMessage("user", "hello", "2026-01-01T10:00:01Z")});
  // One letter and 127 digits make 128 characters, the longest model ID that passes. The row that
  // adds another "9" has 129 and is refused.
  const std::string longest = "a" + std::string(127, '9');
  struct Case {
    Words words;
    std::string outcome;  // the args as JSON, or the error
  };
  // A model of blanks counts as not given and leaves the arguments bare. An underscore is fine
  // inside a name but not at its start. Provider names match in any case for "Claude", while the
  // error for "Gemini" repeats the spelling it was given. For grok the mere presence of --model is
  // refused, even with an empty value.
  const Case cases[] = {
      {{"sessions", "resume-plan", "cx-s", "--model", " \n "}, R"(["resume","cx-s"])"},
      {{"sessions", "resume-plan", "cx-s", "--model", "o3-mini_x.1:y/z"},
       R"(["resume","cx-s","--model","o3-mini_x.1:y/z"])"},
      {{"sessions", "resume-plan", "cx-s", "--model", longest},
       R"(["resume","cx-s","--model",")" + longest + R"("])"},
      {{"sessions", "resume-plan", "cx-s", "--model", longest + "9"},
       "invalid_model: Model IDs contain an unsupported character or length"},
      {{"sessions", "resume-plan", "cx-s", "--model", "_x"},
       "invalid_model: Model IDs contain an unsupported character or length"},
      {{"sessions", "fresh-plan", "Claude", "--model", "m"}, R"(["--model","m"])"},
      {{"sessions", "fresh-plan", "grok", "--model", ""},
       "model_override_unsupported: This provider does not support model overrides"},
      {{"sessions", "fresh-plan", "opencode"}, "[]"},
      {{"sessions", "fresh-plan", "Gemini"}, "launch_provider_unsupported: Unknown local provider 'Gemini'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    KnowledgeResult<Json> plan = execute(c.words);
    EXPECT_EQ(plan ? plan.value()["args"].dump() : errorOf(plan), c.outcome);
  }
  store("grok-like", {textMessage(0, "user", "x")});
  // store() writes "codex" as the provider of every session, so the row is changed afterwards to
  // try the others.
  ASSERT_TRUE(runtime().database().execute("UPDATE sessions SET provider='grok' WHERE session_id='grok-like'").ok());
  EXPECT_EQ(errorOf(execute({"sessions", "fork-plan", "grok-like"})),
            "launch_provider_unsupported: Resume and fork support Codex and Claude sessions");
  // The same error code now comes with another message: grok is a provider that can be started
  // fresh but not resumed or forked, whereas this one cannot be launched at all.
  ASSERT_TRUE(runtime().database().execute("UPDATE sessions SET provider='orvanel' WHERE session_id='grok-like'").ok());
  EXPECT_EQ(errorOf(execute({"sessions", "fork-plan", "grok-like"})),
            "launch_provider_unsupported: This session provider cannot be launched");
}

// A reader pages by passing next_offset back as --offset until eof is true. The cases check single
// steps of that loop against the file's real bytes, so they hold whatever length the transcript
// has.
TEST_F(SessionConsumers, RawReadsPageThroughTheTranscript) {
  writeCodex("s", {codexMeta("cx-s"), codexMessage("user", "hello", "2026-01-01T10:00:01Z")});
  const std::string bytes = testing::readFile(codexFile("s"));
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  struct Case {
    std::int64_t offset;
    std::int64_t maximum;
    std::int64_t expectedBytes;
  };
  // The rows are a page from the start, a page cut short by the end (4 bytes asked, 2 left), an
  // offset exactly at the end, and the whole file at the largest allowed page. Reading at the end
  // is not an error: it gives 0 bytes and eof, so a loop may ask once too often.
  const Case cases[] = {{0, 4, 4}, {size - 2, 4, 2}, {size, 4, 0}, {0, 8388608, size}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Json chunk = run({"sessions", "raw", "cx-s", "--offset", std::to_string(c.offset), "--max-bytes",
                      std::to_string(c.maximum)});
    // An offset equal to the size is valid for substr and gives an empty string, which is what the
    // third row needs.
    const std::string expected = bytes.substr(static_cast<std::size_t>(c.offset),
                                              static_cast<std::size_t>(c.expectedBytes));
    EXPECT_EQ(chunk["bytes"], c.expectedBytes);
    EXPECT_EQ(chunk["next_offset"], c.offset + c.expectedBytes);
    EXPECT_EQ(chunk["eof"], c.offset + c.expectedBytes == size);
    // Data that does not decode becomes "?", which differs from each expected page, the empty one
    // included.
    EXPECT_EQ(base64Decode(chunk["data"].get<std::string>()).value_or("?"), expected);
    // The digest covers the page's raw bytes, not their base64 form and not the whole file.
    EXPECT_EQ(chunk["chunk_sha256"], sha256(expected));
    EXPECT_FALSE(chunk.contains("source_owned"));
  }
  // One byte past the end is where an offset turns into an error; the size itself was accepted
  // above.
  EXPECT_EQ(errorOf(execute({"sessions", "raw", "cx-s", "--offset", std::to_string(size + 1)})),
            "invalid_offset: --offset exceeds the native source size");

  // A stored session whose transcript path is a link, then a FIFO.
  store("odd", {textMessage(0, "user", "x")});
  // The link points to a good copy of a real transcript, so the refusal can come from nothing but
  // the link itself.
  testing::writeFile(folder_ / "elsewhere.jsonl", bytes);
  ASSERT_EQ(::symlink((folder_ / "elsewhere.jsonl").c_str(), (folder_ / "link.jsonl").c_str()), 0);
  // Opening a FIFO for reading normally waits for a writer, and here there is none. The test can
  // finish only if the open does not wait, and the expected error shows that the file type is then
  // checked on what was opened.
  ASSERT_EQ(::mkfifo((folder_ / "fifo.jsonl").c_str(), 0600), 0);
  struct Odd {
    std::string path;
    std::string error;
  };
  const Odd odd[] = {
      {folder_ / "link.jsonl", "raw_source_unavailable: The native session source cannot be opened"},
      {folder_ / "fifo.jsonl",
       "raw_source_invalid: The native session source must be an owner-controlled regular file"},
      {folder_ / "missing.jsonl", "raw_source_unavailable: The native session source cannot be opened"},
  };
  for (const Odd& o : odd) {
    SCOPED_TRACE(o.path);
    // store() left the path empty, so one stored session can be pointed at each odd file in turn.
    ASSERT_TRUE(runtime().database().execute("UPDATE sessions SET path=? WHERE session_id='odd'", {o.path}).ok());
    EXPECT_EQ(errorOf(execute({"sessions", "raw", "odd"})), o.error);
  }
}

TEST_F(SessionConsumers, ExportKeepsTheLastMessagesAndOnlyTextInMarkdown) {
  const Json thinking{{"ordinal", 0}, {"kind", "thinking"}, {"text", "hmm"}};
  Json twoTexts = textMessage(1, "user", "first");
  twoTexts["blocks"].push_back({{"ordinal", 1}, {"kind", "text"}, {"text", "second"}});
  Json onlyThinking = textMessage(2, "assistant", "hmm");
  onlyThinking["blocks"] = Json::array({thinking});
  store("ex", {textMessage(0, "system", "rules"), twoTexts, onlyThinking, textMessage(3, "assistant", "done")});
  // Markdown leaves out the system message and the one that holds nothing but thinking. The two
  // text blocks of message 1 share one heading and are set apart by a blank line.
  EXPECT_EQ(run({"sessions", "export", "ex", "--format", "markdown"})["content"],
            "# Title ex\n\n## User\n\nfirst\n\nsecond\n\n## Assistant\n\ndone\n");
  Json tail = run({"sessions", "export", "ex", "--format", "json", "--tail", "1"});
  // The count still describes the whole session although the tail carries one message, so a reader
  // can tell that the export was cut.
  EXPECT_EQ(tail["session"]["message_count"], 4);
  ASSERT_EQ(tail["session"]["messages"].size(), 1u);
  EXPECT_EQ(tail["session"]["messages"][0]["id"], "m3");
  EXPECT_EQ(run({"sessions", "export", "ex", "--format", "json", "--tail", "10000"})["session"]["messages"].size(), 4u);
  // An empty title keeps its heading line, "# ", so the layout below it does not shift.
  ASSERT_TRUE(runtime().database().execute("UPDATE sessions SET title='' WHERE session_id='ex'").ok());
  EXPECT_EQ(run({"sessions", "export", "ex", "--format", "markdown", "--tail", "1"})["content"],
            "# \n\n## Assistant\n\ndone\n");
}

// Each export prints exactly the bytes it printed when the whole session was read into one
// document, for both formats and tails below, at and above the message count.
TEST_F(SessionConsumers, ExportPrintsTheSameBytesForEveryShapeAndTail) {
  storeExportedSessions();
  struct Case {
    std::string id;
    std::string format;
    std::string tail;  // "" for none
    std::string sha256;
  };
  // Repeated digests carry meaning. A tail at or above the message count equals no tail: "ex" has
  // 4 messages and "shapes" has 6, so tail 6 cuts neither, but it does cut the 48 of "big". For
  // "ex" in markdown, tails 1 and 2 agree because the tail is taken before the filtering: the
  // second-last message is all thinking and prints nothing. In JSON the same two tails differ.
  const Case cases[] = {
      {"ex", "json", "", "44cfe5d2def9a0f9c4506ea12ef0781e07cfc330fa23d8f4cc1bc412c3437e08"},
      {"ex", "json", "1", "cd008eb0c56edff612586bdb59b09b2ac45279bc54b85d19a30d333183858cd7"},
      {"ex", "json", "2", "b1e7c0cbcf02341d003f32b8edf2e925b9c05073bee7e052a48c8e3d1e6e9811"},
      {"ex", "json", "6", "44cfe5d2def9a0f9c4506ea12ef0781e07cfc330fa23d8f4cc1bc412c3437e08"},
      {"ex", "json", "10000", "44cfe5d2def9a0f9c4506ea12ef0781e07cfc330fa23d8f4cc1bc412c3437e08"},
      {"ex", "markdown", "", "33eed787e2679212ae7355a6ce92c80500b10a5369d46ece91fe3a72184e858f"},
      {"ex", "markdown", "1", "945e3f4062f53494a2289ad7037aee9d8875585d2b31a741a5916e4933935fce"},
      {"ex", "markdown", "2", "945e3f4062f53494a2289ad7037aee9d8875585d2b31a741a5916e4933935fce"},
      {"ex", "markdown", "6", "33eed787e2679212ae7355a6ce92c80500b10a5369d46ece91fe3a72184e858f"},
      {"ex", "markdown", "10000", "33eed787e2679212ae7355a6ce92c80500b10a5369d46ece91fe3a72184e858f"},
      {"shapes", "json", "", "8e239ac3c42f204065a49ea5b2be6141acfb937ee75a17a26af675af56e8c916"},
      {"shapes", "json", "1", "848fcb959dfafc2b3868b02e3365c9048f0c348512e1cb45dbc6b35564be2d86"},
      {"shapes", "json", "2", "f91a967484436555dccda9222cde27afcd11b05bd2fa1741fbcd955f68786d27"},
      {"shapes", "json", "6", "8e239ac3c42f204065a49ea5b2be6141acfb937ee75a17a26af675af56e8c916"},
      {"shapes", "json", "10000", "8e239ac3c42f204065a49ea5b2be6141acfb937ee75a17a26af675af56e8c916"},
      {"shapes", "markdown", "", "bb4d8a0dfe077ac01141df6701e730452e4eb91ba3a594c63045416e39885f22"},
      {"shapes", "markdown", "1", "5df351b0aff1cb119eea329db2d3498bb55750c99544396712aca547d923ec95"},
      {"shapes", "markdown", "2", "085ae0e3dc724a39fabc5d76d0d636b452c66a1e1cfa369c0d375249a76c03ea"},
      {"shapes", "markdown", "6", "bb4d8a0dfe077ac01141df6701e730452e4eb91ba3a594c63045416e39885f22"},
      {"shapes", "markdown", "10000", "bb4d8a0dfe077ac01141df6701e730452e4eb91ba3a594c63045416e39885f22"},
      {"none", "json", "", "dd86968f043b1dbc7cc88c258145ea095d467ad564573b57dd6b3c5b5eb41f59"},
      {"none", "json", "1", "dd86968f043b1dbc7cc88c258145ea095d467ad564573b57dd6b3c5b5eb41f59"},
      {"none", "json", "2", "dd86968f043b1dbc7cc88c258145ea095d467ad564573b57dd6b3c5b5eb41f59"},
      {"none", "json", "6", "dd86968f043b1dbc7cc88c258145ea095d467ad564573b57dd6b3c5b5eb41f59"},
      {"none", "json", "10000", "dd86968f043b1dbc7cc88c258145ea095d467ad564573b57dd6b3c5b5eb41f59"},
      {"none", "markdown", "", "fd8a573f221e4b7ba19207d3126a55d4a31ca31e226534e1c0b34140c88e5f08"},
      {"none", "markdown", "1", "fd8a573f221e4b7ba19207d3126a55d4a31ca31e226534e1c0b34140c88e5f08"},
      {"none", "markdown", "2", "fd8a573f221e4b7ba19207d3126a55d4a31ca31e226534e1c0b34140c88e5f08"},
      {"none", "markdown", "6", "fd8a573f221e4b7ba19207d3126a55d4a31ca31e226534e1c0b34140c88e5f08"},
      {"none", "markdown", "10000", "fd8a573f221e4b7ba19207d3126a55d4a31ca31e226534e1c0b34140c88e5f08"},
      {"big", "json", "", "1ab4af16cee8561b8b6b1b403c031a4a8af10b098094930a665fa0b4601b7b6f"},
      {"big", "json", "1", "ecf2f0948ed3f77e9023e1e90e56d1afb9f40826822d55b4d66d6234875bf973"},
      {"big", "json", "2", "094a6324732e00811e441af898843444a16eb5d8fed85b36baace0de49d19f21"},
      {"big", "json", "6", "9a3cd676a271c4ee8f7d93c4d027c3a542ca18487b4093f565864f2312b36836"},
      {"big", "json", "10000", "1ab4af16cee8561b8b6b1b403c031a4a8af10b098094930a665fa0b4601b7b6f"},
      {"big", "markdown", "", "8a2906ad7f935c8f2a4be270acff34a00363dbdabe1a6b76f1862e1513c8a0c1"},
      {"big", "markdown", "1", "515208d0da58396075f979d7b145e3474e174012875e091a067162b20679df12"},
      {"big", "markdown", "2", "f186ba8470cfacb4a4da9d3d3402735755c11ba6a7ce9908077ddd32aff7eea2"},
      {"big", "markdown", "6", "3389fb07439c52053fbbb6663668706bbc10257380da23b7d389e7986c6afaab"},
      {"big", "markdown", "10000", "8a2906ad7f935c8f2a4be270acff34a00363dbdabe1a6b76f1862e1513c8a0c1"},
  };
  // Made from the same isolated folder as the fixture's runtime, so the command line finds the
  // sessions that store() wrote through that runtime.
  const Environment environment = testing::isolatedEnvironment(folder_);
  const ProgramFolders folders =
      resolveProgramFolders(Program::kEngine, environment, folder_ / "home");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.format + " tail " + c.tail);
    Words words{"sessions", "export", c.id, "--format", c.format};
    // Without a tail the option is left out altogether, as an empty value would be a different
    // command line.
    if (!c.tail.empty()) {
      words.push_back("--tail");
      words.push_back(c.tail);
    }
    const RunOutput printed =
        OrvanelKnowledgeCLI::run(words, environment, folders, testing::machineClock());
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.standardError, "");
    EXPECT_EQ(sha256(printed.standardOutput), c.sha256);
    // The document a caller in this process receives is the one printed.
    KnowledgeResult<Json> document =
        OrvanelKnowledgeCLI::outcome(words, environment, folders, testing::machineClock());
    ASSERT_TRUE(document.ok());
    const Result<std::string> written = writeJson(document.value(), JsonStyle::kPretty);
    ASSERT_TRUE(written.ok());
    // The command line adds one newline to the document. The comparison sits inside EXPECT_TRUE
    // because EXPECT_EQ would print both strings on failure, and for "big" these run to more than
    // a megabyte each.
    EXPECT_TRUE(written.value() + "\n" == printed.standardOutput);
  }
}

// The export of a session's last messages holds those messages, not the session: what it
// holds at once stays far below the session's size, in both formats.
TEST_F(SessionConsumers, ExportOfTheLastMessagesHoldsThemNotTheSession) {
  if (!testing::HeapHighWater::available()) GTEST_SKIP() << "needs the address sanitizer's counts";
  {
    // The inner scope frees the test's own copy of the messages before anything is measured. Each
    // text is held twice, in the message's "text" and in its block, so 3000 messages of 4000
    // characters come to about 24 MB.
    std::vector<Json> messages;
    for (int i = 0; i < 3000; ++i) {
      messages.push_back(textMessage(i, i % 2 == 0 ? "user" : "assistant",
                                     std::to_string(i) + std::string(4000, 'w')));
    }
    store("long", messages);
  }
  const Environment environment = testing::isolatedEnvironment(folder_);
  const ProgramFolders folders =
      resolveProgramFolders(Program::kEngine, environment, folder_ / "home");
  for (const std::string format : {"json", "markdown"}) {
    SCOPED_TRACE(format);
    // Built inside the loop, after the sessions are stored and just before the run, so each format
    // gets its own measurement.
    const testing::HeapHighWater heap;
    const RunOutput printed = OrvanelKnowledgeCLI::run(
        {"sessions", "export", "long", "--format", format, "--tail", "3"}, environment, folders,
        testing::machineClock());
    EXPECT_EQ(printed.status, 0) << printed.standardError;
    // Each text starts with its own number and is otherwise filler. A tail of 3 covers 2997 to
    // 2999, so 2999 must appear, and 2996, the nearest message outside the tail, must not.
    EXPECT_NE(printed.standardOutput.find("2999"), std::string::npos);
    EXPECT_EQ(printed.standardOutput.find("2996"), std::string::npos);
    // The session's texts alone take 24 MB.
    EXPECT_LT(heap.bytes(), 4 << 20);
  }
}

TEST_F(SessionConsumers, TelemetrySumsTheUsageTheProviderWrote) {
  // Builds a usage event in the usual nesting, payload then info then last_token_usage. One case
  // below puts the usage directly in the payload instead.
  const auto usage = [](Json last) {
    return Json{{"timestamp", "2026-01-01T10:00:03Z"},
                {"type", "event_msg"},
                {"payload", {{"type", "token_count"}, {"info", {{"last_token_usage", last}}}}}};
  };
  struct Case {
    std::string name;
    std::vector<Json> lines;
    std::string tail;  // raw bytes after the lines
    std::string outcome;  // [token_usage, models, usage_events, complete, reason] or the error
  };
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  // In "text-and-fallback", "42" is read as a number, "x" is not one and so the
  // cache_read_input_tokens value 7 is used, and 1.9 is cut to 1: 42 + 7 + 1 = 50. The total is
  // summed from the parts, since no event states it. A number too large for 64 bits is skipped
  // while its event still counts, but a sum that grows too large fails the whole report.
  const Case cases[] = {
      {"two-events",
       {usage({{"input_tokens", 10}, {"reasoning_output_tokens", 1}}), usage({{"input_tokens", 5}})},
       "",
       R"([{"input_tokens":15,"reasoning_output_tokens":1,"total_tokens":16},[],2,true,null])"},
      {"text-and-fallback",
       {usage({{"input_tokens", "42"}, {"cached_input_tokens", "x"}, {"cache_read_input_tokens", 7},
               {"output_tokens", 1.9}})},
       "",
       R"([{"cached_input_tokens":7,"input_tokens":42,"output_tokens":1,"total_tokens":50},[],1,true,null])"},
      {"payload-level-usage-and-model",
       {Json{{"timestamp", "t"}, {"type", "turn_context"}, {"payload", {{"model", "gpt-x"}}}},
        Json{{"type", "event_msg"}, {"payload", {{"last_token_usage", {{"output_tokens", 3}}}}}}},
       "",
       R"([{"output_tokens":3,"total_tokens":3},["gpt-x"],1,true,null])"},
      {"unfinished-last-line",
       {usage({{"input_tokens", 1}})},
       testing::jsonLine(usage({{"input_tokens", 100}})).substr(0, 20),
       R"([{"input_tokens":1,"total_tokens":1},[],1,false,"incomplete_native_snapshot"])"},
      {"overflow",
       {usage({{"input_tokens", big}}), usage({{"input_tokens", 1}})},
       "",
       "telemetry_total_overflow: Native telemetry totals exceed the 64-bit integer range"},
      {"number-out-of-range-is-skipped",
       {usage({{"input_tokens", 1e30}, {"output_tokens", 2}})},
       "",
       R"([{"output_tokens":2,"total_tokens":2},[],1,true,null])"},
  };
  for (const Case& c : cases) {
    std::vector<Json> lines{codexMeta(c.name)};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    writeCodex(c.name, lines);
    // writeCodex writes whole lines, so the cut record is added by writing the file again with the
    // raw bytes at its end.
    testing::writeFile(codexFile(c.name), testing::readFile(codexFile(c.name)) + c.tail);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<Json> report = execute({"sessions", "telemetry", c.name});
    // A complete report may have no "reason" member, and the default turns that into the null seen
    // in the expected text.
    const std::string outcome =
        report ? Json::array({report.value()["token_usage"], report.value()["models"],
                              report.value()["usage_events"], report.value()["complete"],
                              report.value().value("reason", Json(nullptr))})
                     .dump()
               : errorOf(report);
    EXPECT_EQ(outcome, c.outcome);
  }
  Json summary = run({"sessions", "telemetry-summary", "--limit", "1000"});
  // The overflowing session is listed as a failure and does not stop the summary of the others.
  ASSERT_EQ(summary["failures"].size(), 1u);
  EXPECT_EQ(summary["failures"][0],
            Json({{"provider", "codex"},
                  {"error", "telemetry_total_overflow: Native telemetry totals exceed the 64-bit integer range"}}));
  ASSERT_EQ(summary["providers"].size(), 1u);
  // Six transcripts minus the one that failed leave 5 sessions. The one with the cut last line is
  // counted but is not complete, which gives 4 and makes the provider as a whole incomplete.
  EXPECT_EQ(summary["providers"][0]["sessions"], 5);
  EXPECT_EQ(summary["providers"][0]["complete_sessions"], 4);
  EXPECT_EQ(summary["providers"][0]["complete"], false);
  // The parts come from two-events, text-and-fallback and unfinished-last-line, 58 in all. The
  // usage of the failed session must not leak into this sum.
  EXPECT_EQ(summary["providers"][0]["token_usage"]["input_tokens"], 15 + 42 + 1);
}

TEST_F(SessionConsumers, TelemetryCountsAClaudeReplyOnceOverItsLines) {
  // One assistant line as Claude Code writes it: the reply's message id, its request id and
  // the usage so far.
  const auto reply = [](const std::string& session, const std::string& id, const std::string& request,
                        std::int64_t output) {
    Json message{{"role", "assistant"},
                 {"model", "claude-x"},
                 {"content", Json::array({{{"type", "text"}, {"text", "part"}}})},
                 {"usage",
                  {{"input_tokens", 4},
                   {"cache_creation_input_tokens", 100},
                   {"cache_read_input_tokens", 1000},
                   {"output_tokens", output}}}};
    // An empty ID leaves the member out instead of writing an empty string, which is what the
    // "no-message-id" case needs.
    if (!id.empty()) message["id"] = id;
    // The uuid joins the message ID and the output count, so lines of one reply still have
    // different uuids and cannot be taken for copies of one record.
    return Json{{"type", "assistant"}, {"sessionId", session}, {"uuid", id + std::to_string(output)},
                {"requestId", request}, {"timestamp", "2026-01-01T10:00:01Z"}, {"message", message}};
  };
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> replies;  // message id, request id per line
    std::string usage;
    std::int64_t events;
  };
  // Each line repeats the same 4 + 100 + 1000 tokens. Four lines of one reply count once, with the
  // last output count: 1104 + 4 = 1108. Two message IDs under one request are two replies: 2208 +
  // 1 + 1 = 2210. Lines without a message ID cannot be joined, so each counts, although their
  // request is the same: 2208 + 1 + 2 = 2211.
  const Case cases[] = {
      {"four-lines",
       {{"msg_1", "req_1"}, {"msg_1", "req_1"}, {"msg_1", "req_1"}, {"msg_1", "req_1"}},
       R"({"cache_write_input_tokens":100,"cached_input_tokens":1000,"input_tokens":4,"output_tokens":4,"total_tokens":1108})",
       1},
      {"one-line", {{"msg_1", "req_1"}},
       R"({"cache_write_input_tokens":100,"cached_input_tokens":1000,"input_tokens":4,"output_tokens":1,"total_tokens":1105})",
       1},
      {"shared-request",
       {{"msg_1", "req_1"}, {"msg_2", "req_1"}},
       R"({"cache_write_input_tokens":200,"cached_input_tokens":2000,"input_tokens":8,"output_tokens":2,"total_tokens":2210})",
       2},
      {"no-message-id",
       {{"", "req_1"}, {"", "req_1"}},
       R"({"cache_write_input_tokens":200,"cached_input_tokens":2000,"input_tokens":8,"output_tokens":3,"total_tokens":2211})",
       2},
  };
  for (const Case& c : cases) {
    std::string text = testing::jsonLine(testing::claudeRecord("user", c.name, "u0", "hello", "2026-01-01T10:00:00Z"));
    // Each line of one reply carries a growing output count; a new reply starts again.
    std::map<std::string, std::int64_t> outputs;
    for (const auto& [id, request] : c.replies) {
      // The counter starts at zero for an ID seen for the first time, so its first line reports 1,
      // the next 2, and so on. Lines without an ID share the counter of the empty key.
      text += testing::jsonLine(reply(c.name, id, request, ++outputs[id]));
    }
    testing::writeFile(folder_ / ("claude/p/" + c.name + ".jsonl"), text);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json report = run({"sessions", "telemetry", c.name});
    EXPECT_EQ(report["token_usage"].dump(), c.usage);
    EXPECT_EQ(report["usage_events"], c.events);
    EXPECT_EQ(report["complete"], true);
  }
}

// A whole last record without its newline counts once the file has settled, as the index
// takes it; while the file is fresh it waits, and the report says it is incomplete.
TEST_F(SessionConsumers, TelemetryTakesASettledFinalLineAsTheIndexDoes) {
  const Json usage{{"timestamp", "2026-01-01T10:00:03Z"},
                   {"type", "event_msg"},
                   {"payload", {{"type", "token_count"}, {"info", {{"last_token_usage", {{"input_tokens", 9}}}}}}}};
  struct Case {
    std::string name;
    bool settled;
    std::string outcome;  // [token_usage, usage_events, complete]
  };
  const Case cases[] = {
      {"settled", true, R"([{"input_tokens":9,"total_tokens":9},1,true])"},
      {"fresh", false, R"([{},0,false])"},
  };
  for (const Case& c : cases) {
    writeCodex(c.name, {codexMeta(c.name)});
    std::string line = testing::jsonLine(usage);
    // Takes off the newline and nothing else, so the record is whole JSON and only its line is
    // unfinished. That separates this test from the cut record above.
    line.pop_back();
    testing::writeFile(codexFile(c.name), testing::readFile(codexFile(c.name)) + line);
    if (c.settled) {
      // Both times are set an hour back, and this must follow the last write, which would bring
      // the modification time up to now again. The fresh file keeps its time and relies on the
      // report running soon after.
      const struct timeval old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimes(codexFile(c.name).c_str(), old), 0);
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json report = run({"sessions", "telemetry", c.name});
    EXPECT_EQ(Json::array({report["token_usage"], report["usage_events"], report["complete"]}).dump(), c.outcome);
  }
}

// The sides share their first message and then part. Their timestamps are chosen so that each sort
// key in turn decides a place: first the timestamp, then the source name, then the ordinal
// compared as text.
TEST_F(SessionConsumers, MergePlansInterleaveByTimestampSourceAndOrdinalText) {
  const auto at = [](std::int64_t ordinal, const std::string& text, const std::string& timestamp) {
    return textMessage(ordinal, "user", text, timestamp);
  };
  std::vector<Json> left{at(0, "same", "T0")};
  std::vector<Json> right{at(0, "same", "T0")};
  // Messages 1 to 8 have no timestamp and 9 and 10 share "T5", which puts a one-digit and a
  // two-digit ordinal into the same tie.
  for (std::int64_t ordinal = 1; ordinal <= 10; ++ordinal) {
    left.push_back(at(ordinal, "left " + std::to_string(ordinal), ordinal >= 9 ? "T5" : ""));
  }
  right.push_back(at(1, "right", "T5"));
  right.push_back(at(2, "right early", "T1"));
  // Both sessions name the same parent, which makes them siblings. No session called "parent" is
  // stored, so the shared name is enough for the relationship.
  store("left", left, "parent");
  store("right", right, "parent");
  Json result = run({"sessions", "reconcile", "left", "right"});
  EXPECT_EQ(result["relationship"], "divergent_fork");
  EXPECT_EQ(result["common_prefix_messages"], 1);
  EXPECT_EQ(result["common_message_id"], "m0");
  std::vector<std::string> order;
  for (const Json& entry : result["merge_plan"]) {
    order.push_back(entry["source"].get<std::string>() + std::to_string(entry["ordinal"].get<int>()));
  }
  // Empty timestamps sort first, so left 1 to 8 lead. Then comes "T1" with right 2, ahead of right
  // 1 although it follows it in its own session. In the "T5" tie left goes before right, and "10"
  // goes before "9" because ordinals are compared as text.
  const std::vector<std::string> expected{"left1", "left2",  "left3",  "left4", "left5", "left6",
                                          "left7", "left8",  "right2", "left10", "left9", "right1"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(errorOf(execute({"sessions", "reconcile", "left", "right", "--apply", " \t"})),
            "invalid_session_id: The derived session ID cannot be empty");
  // The refused --apply must not leave a derived session behind, so the two stored ones are still
  // the only rows.
  EXPECT_EQ(runtime().database().integer("SELECT count(*) FROM sessions").value(), 2);
  // "lef" is a prefix of one session here, so the left session is compared with itself. The last
  // shared message is then its final one, m10, and nothing remains to merge.
  Json itself = run({"sessions", "reconcile", "left", "lef"});
  EXPECT_EQ(itself["relationship"], "identical");
  EXPECT_EQ(itself["common_message_id"], "m10");
  EXPECT_TRUE(itself["merge_plan"].empty());
  // Without a parent or metadata, store() writes no lineage row. Both sessions are also empty, so
  // this shows that two equal, empty transcripts do not count as identical.
  store("lonely-a", {}, "");
  store("lonely-b", {}, "");
  EXPECT_EQ(errorOf(execute({"sessions", "reconcile", "lonely-a", "lonely-b"})),
            "unrelated_sessions: Reconciliation requires identical, parent-child, or sibling lineage");
}

// Calls the store class directly, because the plans below are malformed in ways that the reconcile
// command has no words for.
TEST_F(SessionConsumers, DerivedSessionsAreWrittenWholeOrNotAtAll) {
  Json withPayload = textMessage(1, "user", "x");
  withPayload["blocks"][0]["payload"] = Json{{"a", 1}};
  Json otherPayload = textMessage(1, "user", "x");
  otherPayload["blocks"][0]["payload"] = Json{{"a", 2}};
  // The IDs "abc" and "abcd" share their start so that "ab" below fits both. The returned keys,
  // not the IDs, are what the calls on ReconciledSessions take.
  const std::string left = store("abc", {textMessage(0, "user", "same"), withPayload, textMessage(2, "assistant", "y")});
  const std::string right = store("abcd", {textMessage(0, "user", "same", "other time"), otherPayload});
  ReconciledSessions reconciled(runtime().database());
  const std::vector<ReconciliationMessage> l = reconciled.reconciliationMessages(left).value();
  const std::vector<ReconciliationMessage> r = reconciled.reconciliationMessages(right).value();
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].digest, r[0].digest);  // ids and timestamps do not count
  EXPECT_NE(l[1].digest, r[1].digest);  // the payload does
  EXPECT_TRUE(reconciled.reconciliationMessages("no such key").value().empty());

  // Source and ordinal are taken as raw JSON values, which lets a case pass an ordinal of the
  // wrong type, such as the text "1".
  const auto plan = [](std::vector<std::pair<Json, Json>> entries) {
    Json list = Json::array();
    for (auto& [source, ordinal] : entries) list.push_back(Json{{"source", source}, {"ordinal", ordinal}});
    return list;
  };
  struct Case {
    std::string id;
    std::int64_t common;
    Json plan;
    std::string outcome;  // the merged ids, or the error
  };
  const std::string longest(200, 'x');
  // "ab" and the empty ID are refused because they are prefixes of stored sessions. A common count
  // of 9 takes all 3 messages of the left side. Planned messages whose IDs are then already in use
  // get "@merge-" and their new position, so the fourth becomes m0@merge-3; right's m1 in the last
  // row meets no such ID and keeps it. "n1" can be used four times because the first three
  // attempts fail and leave nothing behind.
  const Case cases[] = {
      {std::string(201, 'x'), 0, Json::array(), "invalid_session_id: The derived session ID is too long"},
      {"ab", 0, Json::array(), "session_exists: A session with the derived ID already exists"},
      {"", 0, Json::array(), "session_exists: A session with the derived ID already exists"},
      {"n1", 0, plan({{"left", "1"}}), "invalid_merge_plan: The reconciliation plan is malformed"},
      {"n1", 0, Json::array({Json::object()}), "invalid_merge_plan: The reconciliation plan is malformed"},
      {"n1", 0, plan({{"left", 7}}), "invalid_merge_plan: A reconciliation message is missing"},
      {"n1", 9, plan({{"left", 0}, {"other", 1.0}, {"left", 2}}),
       R"(["m0","m1","m2","m0@merge-3","m1@merge-4","m2@merge-5"])"},
      {longest, 1, plan({{"right", 1}}), R"(["m0","m1"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.substr(0, 10));
    KnowledgeResult<Json> made =
        reconciled.createReconciledSession(c.id, left, right, c.common, c.plan, "divergent_fork");
    std::string outcome = errorOf(made);
    if (made) {
      Json ids = Json::array();
      for (const Json& message : made.value()["messages"]) {
        ids.push_back(message["id"]);
        // The ID was just added, so size minus one is this message's position: ordinals run from 0
        // without gaps, whatever they were in the source sessions.
        EXPECT_EQ(message["ordinal"], ids.size() - 1);
      }
      outcome = ids.dump();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
  // The two sources plus the two successful cases, "n1" and the 200-character ID. The six refused
  // attempts added no row.
  EXPECT_EQ(runtime().database().integer("SELECT count(*) FROM sessions").value(), 4);
  // A failure inside the transaction leaves no trace.
  ASSERT_TRUE(runtime().database().execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON change_log WHEN NEW.session_id='n2' "
      "BEGIN SELECT RAISE(ABORT,'refused'); END").ok());
  // The first 14 characters are exactly the error code, which leaves the database's own wording
  // out of the comparison.
  EXPECT_EQ(errorOf(reconciled.createReconciledSession("n2", left, right, 1, Json::array(), "x")).substr(0, 14),
            "database_error");
  EXPECT_EQ(runtime().database().integer("SELECT count(*) FROM sessions WHERE session_id='n2'").value(), 0);
  // "n1" has 6 messages and the 200-character session has 2. The attempt for n2 asked for one
  // common message, which would show here as a ninth row if the transaction had not been undone.
  EXPECT_EQ(runtime().database().integer("SELECT count(*) FROM messages WHERE session_key LIKE 'derived:%'").value(),
            6 + 2);
}

}  // namespace
}  // namespace orvanel::knowledge
