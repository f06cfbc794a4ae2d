// The indexer of a knowledge run: windows, the refresh before reading commands, the
// deadline on an injected clock, older parser versions, special files, and the reports.
#include "knowledge/runtime/incremental_indexer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/simulated_clock.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/model/canonical_round_trip.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/ingest_store.h"
#include "knowledge/store/provider_collections.h"
#include "knowledge/tests/stepping_clock.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::claudeRecord;
using testing::jsonLine;
using testing::makeFolders;
using testing::TempFolder;
using testing::writeFile;

// Each test gets a temporary folder of its own, which holds both the transcripts it writes and the
// home of the store it opens. A test writes its files first, opens a runtime with start(), and
// builds a new IncrementalIndexer for most runs, so what carries over from one run to the next is
// what the store recorded.
class IncrementalIndexerTest : public ::testing::Test {
 protected:
  // `clock` must outlive the runtime.
  std::unique_ptr<KnowledgeRuntime> start(Environment extra = {},
                                          const Clock& clock = testing::machineClock()) {
    // The isolated environment is laid down first and `extra` is written over it, so a test can
    // replace a setting as well as add one.
    Environment environment = testing::isolatedEnvironment(folder_);
    for (const auto& [name, value] : extra) environment[name] = value;
    return testing::startRuntime(environment, folder_, clock);
  }

  // A clock whose monotonic readings the test steps, with the machine's wall time.
  static testing::SteppingClock steppedClock() {
    // The tests' files carry real modification times, so wall readings have to come from the
    // machine too. The monotonic side is left to the test, which sets the step when the time spent
    // in a run matters.
    testing::SteppingClock clock;
    clock.wallSource = &testing::machineClock();
    return clock;
  }

  // For queries that yield one integer and are expected to succeed: the result is unwrapped
  // without a check, so SQL that may fail needs its own query and assertion.
  std::int64_t count(KnowledgeRuntime& runtime, const std::string& sql) {
    return runtime.database().integer(sql).value();
  }

  // The digest of the stored session, streamed as session verification will.
  std::string storedDigest(KnowledgeRuntime& runtime, const std::string& key) {
    // The stored messages are fed to the accumulator one at a time as the store streams them, and
    // the digest is finalized after the last one. Because append()'s own result is returned from
    // the callback, a message it rejects can surface through `streamed`.
    CanonicalRoundTrip::DigestAccumulator accumulator;
    KnowledgeResult<std::int64_t> streamed =
        CanonicalMessages(runtime.database())
            .forEachCanonicalMessage(
                key, 512, [&](const Json& message) { return accumulator.append(message); });
    // EXPECT and not ASSERT: a fatal assertion returns from its function without a value, which
    // C++ does not allow in one that returns a string.
    EXPECT_TRUE(streamed.ok());
    return accumulator.finalized();
  }

  // A member of the fixture, so it is destroyed after the locals of the test body. The runtimes
  // opened inside a test are therefore closed before their folder goes away.
  TempFolder folder_;
};

// Two routes to one digest are compared: straight from the transcript's bytes, and from the
// messages rebuilt out of the store. A change to how messages are parsed or stored that touches
// one route alone shows up here as unequal digests.
TEST_F(IncrementalIndexerTest, TheTranscriptDigestEqualsTheDigestOfTheStoredMessages) {
  makeFolders(folder_ / "claude/p");
  const std::string file = folder_ / "claude/p/long.jsonl";
  std::string bytes;
  // Forty small records and one large one make 41 messages. The large one follows i == 20, so it
  // takes ordinal 21 and the record of i == 21 takes ordinal 22.
  for (int i = 0; i < 40; ++i) {
    // Odd and even records alternate in role, and each holds a text block and a tool call, so the
    // digest covers more than plain text. Starting the seconds at 10 keeps them at two digits and
    // below 60: the last is 10 + 39 = 49.
    bytes += jsonLine(claudeRecord(
        i % 2 ? "assistant" : "user", "L", "u" + std::to_string(i),
        Json::array({{{"type", "text"}, {"text", "line " + std::to_string(i)}},
                     {{"type", "tool_use"}, {"id", "t"}, {"name", "n"}, {"input", {{"i", i}}}}}),
        "2026-01-01T00:00:" + std::to_string(10 + i) + "Z"));
    // This record must stay smaller than the 150,000-byte window set below: a record that fits no
    // window makes its file fail. Its content is a plain string where the others hold an array, so
    // both forms pass through the digest.
    if (i == 20) bytes += jsonLine(claudeRecord("user", "L", "big", std::string(140000, 'z')));
  }
  writeFile(file, bytes);
  // Windows of 150,000 bytes: the transcript takes two.
  std::unique_ptr<KnowledgeRuntime> runtime =
      start({{"ORVANEL_TRANSCRIPT_WINDOW_BYTES", "150000"}});
  ASSERT_NE(runtime, nullptr);
  KnowledgeResult<Json> indexed = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(indexed.ok()) << indexed.error().message;
  EXPECT_EQ(indexed.value()["changed_files"], 1);
  EXPECT_EQ(indexed.value()["messages"], 41);
  // A session key is the provider, the session id and the path joined by colons.
  const std::string key = "claude:L:" + file;
  // Counting distinct ordinals between 0 and 40 and finding 41 shows that each value is present,
  // so the second window went on numbering where the first stopped.
  EXPECT_EQ(count(*runtime,
                  "SELECT count(DISTINCT ordinal) FROM messages WHERE ordinal BETWEEN 0 AND 40"),
            41);

  // The last argument is the offset to read up to, here the whole file. The digest has to come out
  // with the same end offset, which shows that no window stopped short of it.
  KnowledgeResult<TranscriptSourceDigest> digest =
      IncrementalIndexer(*runtime).digestTranscriptInWindows(
          file, Provider::kClaude, static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(digest.ok()) << digest.error().message;
  EXPECT_EQ(digest.value().sessionID, "L");
  EXPECT_EQ(digest.value().messageCount, 41);
  EXPECT_EQ(digest.value().endOffset, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(digest.value().digest, storedDigest(*runtime, key));

  // Every session of the mixed corpus agrees as well.
  testing::generateFixtures("acceptance", folder_.path());
  // The same store is indexed again with the fixtures beside the long transcript. Six sessions
  // come from them and one is already there, which gives the seven rows expected below.
  ASSERT_TRUE(IncrementalIndexer(*runtime).index().ok());
  // The size is taken from source_files and not from the disk, because it marks how far a file has
  // been indexed. Digesting up to that offset leaves out an unfinished last line, which the stored
  // messages do not hold either.
  KnowledgeResult<std::vector<SQLiteRow>> rows = runtime->database().query(
      "SELECT s.session_key,s.provider,f.size FROM sessions s JOIN source_files f ON "
      "f.session_key=s.session_key");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows.value().size(), 7u);
  for (const SQLiteRow& row : rows.value()) {
    SCOPED_TRACE(row.string("session_key"));
    const std::string key2 = row.string("session_key");
    // Cuts the path out of the key by skipping two colons. For "claude:L:/x/a.jsonl" the colons
    // are at 6 and 8, so the path starts at 9. Further colons in the path do no harm, but one in
    // the session id would shift the cut.
    const std::string path = key2.substr(key2.find(':', key2.find(':') + 1) + 1);
    KnowledgeResult<TranscriptSourceDigest> one =
        IncrementalIndexer(*runtime).digestTranscriptInWindows(
            path, providerFromRawValue(row.string("provider")).value(), row.int64("size"));
    ASSERT_TRUE(one.ok()) << one.error().message;
    EXPECT_EQ(one.value().digest, storedDigest(*runtime, key2));
  }
  // Nothing creates this path, and an end offset of 0 asks for no bytes. The open still has to
  // fail with its own code; a digest of no messages would make a lost file look like an empty one.
  EXPECT_EQ(IncrementalIndexer(*runtime)
                .digestTranscriptInWindows(folder_ / "empty", Provider::kClaude, 0)
                .error()
                .code,
            "source_open_failed");
}

TEST_F(IncrementalIndexerTest, AppendsAcrossWindowsWithContinuousOrdinalsAndDefersPartialLines) {
  makeFolders(folder_ / "claude/p");
  const std::string file = folder_ / "claude/p/a.jsonl";
  std::string bytes = jsonLine(claudeRecord("user", "A", "u0", "first"));
  writeFile(file, bytes);
  // A window this small cannot take all the appended records at once, so ordinals have to be
  // carried from window to window within one append.
  std::unique_ptr<KnowledgeRuntime> runtime = start({{"ORVANEL_TRANSCRIPT_WINDOW_BYTES", "400"}});
  ASSERT_NE(runtime, nullptr);
  ASSERT_TRUE(IncrementalIndexer(*runtime).index().ok());
  for (int i = 1; i <= 6; ++i)
    bytes += jsonLine(claudeRecord("user", "A", "u" + std::to_string(i), "grow"));
  // The cut tail goes to the file but not into `bytes`, which goes on standing for the complete
  // lines. The size check below relies on that.
  writeFile(file, bytes + "{\"type\":");
  KnowledgeResult<Json> grown = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(grown.value()["appended_files"], 1);
  // The inner query fixes the order before group_concat joins the values. The first run gave
  // ordinal 0 and the append has to give 1 to 6, with no gap or repeat where windows meet.
  KnowledgeResult<std::vector<SQLiteRow>> ordinals = runtime->database().query(
      "SELECT group_concat(ordinal) AS o FROM (SELECT ordinal FROM messages ORDER BY ordinal)");
  EXPECT_EQ(ordinals.value().at(0).string("o"), "0,1,2,3,4,5,6");
  // The recorded size ends after the last complete line, 8 bytes short of the file because of the
  // tail {"type":. The next run starts from there and so sees the cut line from its beginning once
  // it is finished.
  EXPECT_EQ(count(*runtime, "SELECT size FROM source_files"),
            static_cast<std::int64_t>(bytes.size()));
  // Nothing complete has been added since, so the file counts as deferred and not as changed. It
  // also stays stale in the status, since it was written a moment ago and its writer may still be
  // busy.
  KnowledgeResult<Json> again = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value()["deferred_partial_files"], 1);
  EXPECT_EQ(again.value()["changed_files"], 0);
  KnowledgeResult<Json> status = statusCommand(*runtime, {});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value()["stale_files"], 1);

  // A file that shrank is replaced from its start.
  writeFile(file, jsonLine(claudeRecord("user", "A", "u0", "restart")));
  // The file is now shorter than its recorded size, so there is no point to continue from. The
  // seven old messages give way to the single new one, and the run does not count the file as an
  // append.
  KnowledgeResult<Json> shrunk = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(shrunk.ok());
  EXPECT_EQ(shrunk.value()["appended_files"], 0);
  EXPECT_EQ(shrunk.value()["messages"], 1);
}

// A refresh fails when the store would have nothing to answer from, and succeeds once any session
// is stored, even while a source keeps failing.
TEST_F(IncrementalIndexerTest, EnsureIndexedRefreshesAndFailsOnlyWithNothingToAnswerFrom) {
  makeFolders(folder_ / "claude/p");
  const std::string bad = folder_ / "claude/p/bad.jsonl";
  // The text alone is 3,000 bytes against a window of 1,000, so no window can hold the end of this
  // record and the file fails each time it is tried.
  writeFile(bad, jsonLine(claudeRecord("user", "B", "u", std::string(3000, 'b'))));
  std::unique_ptr<KnowledgeRuntime> runtime = start({{"ORVANEL_TRANSCRIPT_WINDOW_BYTES", "1000"}});
  ASSERT_NE(runtime, nullptr);
  const KnowledgeStatus onlyFailing = IncrementalIndexer(*runtime).ensureIndexed();
  ASSERT_FALSE(onlyFailing.ok());
  EXPECT_EQ(onlyFailing.error().code, "index_refresh_failed");
  // The whole message is compared because it is what a user sees: the provider, the path, and the
  // file's own code and reason in brackets.
  EXPECT_EQ(onlyFailing.error().message,
            "One or more native transcript sources could not be refreshed: claude " + bad +
                " (transcript_window_no_progress: Transcript indexing could not find a complete "
                "record inside its bounded window)");

  writeFile(folder_ / "claude/p/good.jsonl", jsonLine(claudeRecord("user", "G", "u", "good")));
  EXPECT_TRUE(IncrementalIndexer(*runtime).ensureIndexed().ok());
  EXPECT_EQ(count(*runtime, "SELECT count(*) FROM sessions"), 1);
  // The failing file stays stale and is tried again on every refresh.
  KnowledgeResult<Json> status = statusCommand(*runtime, {});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value()["stale_files"], 1);
  // The failing file is tried again below, and the attempt must leave no row in change_log.
  // Otherwise a source that stays broken would add a revision with every reading command.
  const std::int64_t revision = count(*runtime, "SELECT max(revision) FROM change_log");
  EXPECT_TRUE(IncrementalIndexer(*runtime).ensureIndexed().ok());
  EXPECT_EQ(count(*runtime, "SELECT max(revision) FROM change_log"), revision);

  // With every file fresh nothing is indexed.
  ::unlink(bad.c_str());
  // The removal is not stale; the store is current.
  EXPECT_TRUE(IncrementalIndexer(*runtime).ensureIndexed().ok());
  // Two marks are compared around the next refresh. The revision moves when stored sessions
  // change, while a run that changes none can leave it alone, as the failing file showed above;
  // indexed_at is therefore watched as well.
  const std::string indexedAt = runtime->database().metadata("indexed_at").value().value_or("");
  const std::int64_t settled = count(*runtime, "SELECT max(revision) FROM change_log");
  EXPECT_TRUE(IncrementalIndexer(*runtime).ensureIndexed().ok());
  EXPECT_EQ(count(*runtime, "SELECT max(revision) FROM change_log"), settled);
  EXPECT_EQ(runtime->database().metadata("indexed_at").value().value_or(""), indexedAt);
}

TEST_F(IncrementalIndexerTest, TheDeadlineEndsARunAndKeepsWhatWasCommitted) {
  makeFolders(folder_ / "claude/p");
  // Four files with one record each, so that a run cut midway can have stored some sessions and
  // not others.
  for (const char* name : {"a", "b", "c", "d"}) {
    writeFile(folder_ / (std::string("claude/p/") + name + ".jsonl"),
              jsonLine(claudeRecord("user", name, "u", name)));
  }
  // Count the clock readings of a whole run over the same tree in a second home.
  std::uint64_t readings = 0;
  // This clock is used for counting alone: no step is set, so the budget cannot run out while the
  // readings of a full run are tallied.
  testing::SteppingClock counter = steppedClock();
  {
    // The block closes the counting runtime and deletes its folder before the measured run begins.
    // Only `readings` leaves it.
    TempFolder other;
    makeFolders(other / "claude");
    std::filesystem::copy(folder_ / "claude", other / "claude",
                          std::filesystem::copy_options::recursive);
    std::unique_ptr<KnowledgeRuntime> counting =
        testing::startRuntime(testing::isolatedEnvironment(other), other, counter);
    ASSERT_NE(counting, nullptr);
    // Taken after the runtime has started, so that the difference covers index() alone and not the
    // opening of the store.
    const std::uint64_t before = counter.monotonicReadings();
    // Files parsed ahead are checked against the deadline between files and while the
    // writer waits for them, which depends on the machine's speed: these runs parse in turn.
    IncrementalIndexer serial(*counting);
    // With 0 workers the same tree gives the same number of readings each time. Both the counting
    // run and the timed one need this, or half of one would say nothing about the other.
    serial.useParseWorkers(0);
    ASSERT_TRUE(serial.index().ok());
    readings = counter.monotonicReadings() - before;
  }
  // One millisecond per reading, and a budget of half the readings: the run ends midway.
  testing::SteppingClock clock = steppedClock();
  // If a full run takes 60 readings, the budget is 30 ms, and at 1 ms a reading it is spent about
  // halfway through the files. The figure is measured and not written down, so the test follows
  // changes in how often the indexer reads its clock.
  std::unique_ptr<KnowledgeRuntime> runtime =
      start({{"ORVANEL_INDEX_DEADLINE_MS", std::to_string(readings / 2)}}, clock);
  ASSERT_NE(runtime, nullptr);
  // Set after start(), so that opening the store uses up no time.
  clock.monotonicStep = std::chrono::milliseconds(1);
  IncrementalIndexer serial(*runtime);
  serial.useParseWorkers(0);
  KnowledgeResult<Json> cut = serial.index();
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().code, "index_timeout");
  const std::int64_t committed = count(*runtime, "SELECT count(*) FROM sessions");
  // At least one file was committed before the deadline and at least one was not. Both bounds are
  // needed: 0 would mean the work was rolled back, and 4 that the deadline never took effect.
  EXPECT_GT(committed, 0);
  EXPECT_LT(committed, 4);
  // Time stands still from here, so the same small budget is enough for the second run to finish.
  clock.monotonicStep = Duration(0);
  KnowledgeResult<Json> rest = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(rest.ok());
  // What the cut run committed is found unchanged and is not parsed again. Had it stored 2
  // sessions, this run would report 2 unchanged files and end with 4 sessions.
  EXPECT_EQ(rest.value()["unchanged_files"], committed);
  EXPECT_EQ(rest.value()["sessions"], 4);

  // A budget of 0 fails before anything is read.
  runtime.reset();  // one handle per database file and process
  std::unique_ptr<KnowledgeRuntime> none = start({{"ORVANEL_INDEX_DEADLINE_MS", "0"}});
  ASSERT_NE(none, nullptr);
  // A fifth file gives the run something to do. The session count below stays at 4, which shows
  // that the run stopped before storing it.
  writeFile(folder_ / "claude/p/e.jsonl", jsonLine(claudeRecord("user", "e", "u", "e")));
  EXPECT_EQ(IncrementalIndexer(*none).index().error().code, "index_timeout");
  EXPECT_EQ(statusCommand(*none, {}).error().code, "index_timeout");
  EXPECT_EQ(count(*none, "SELECT count(*) FROM sessions"), 4);
}

TEST_F(IncrementalIndexerTest, OlderParserVersionsAreReplacedOrBumpedByProvider) {
  testing::generateFixtures("acceptance", folder_.path());
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  ASSERT_TRUE(IncrementalIndexer(*runtime).index().ok());
  // Marks each row as written by parser version 4, one behind the 5 that the current parser
  // records. The files themselves are untouched, so the version is the sole reason to revisit
  // them.
  ASSERT_TRUE(runtime->database().execute("UPDATE source_files SET parser_version=4").ok());
  KnowledgeResult<Json> result = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(result.ok());
  // Claude files are indexed again; Codex, Grok and Antigravity rows are bumped in place.
  EXPECT_EQ(result.value()["changed_files"], 3);
  // The fixtures hold three Claude files and one each for Codex, Grok and Antigravity: 3 are read
  // again and 1 + 1 + 1 = 3 keep their rows and count as unchanged. All 6 end at version 5.
  EXPECT_EQ(result.value()["unchanged_files"], 3);
  EXPECT_EQ(count(*runtime, "SELECT count(*) FROM source_files WHERE parser_version=5"), 6);
}

TEST_F(IncrementalIndexerTest, AnOlderCodexFileTakesTheKeyItsMetadataDeclaresWithoutARead) {
  makeFolders(folder_ / "codex");
  const std::string file = folder_ / "codex/rollout-a.jsonl";
  const std::string plain = folder_ / "codex/rollout-plain.jsonl";
  // The ids used with this helper, cx-aaaa, cx-bbbb and cx-cccc, are of equal length, so
  // exchanging one for another leaves the size of the file as it was.
  auto meta = [](const std::string& id) {
    return jsonLine({{"type", "session_meta"},
                     {"payload", {{"id", id}, {"cwd", "/w/cx"}, {"forked_from_id", "cx-0"}}}});
  };
  auto item = [](const Json& payload) {
    return jsonLine({{"type", "response_item"}, {"timestamp", "T"}, {"payload", payload}});
  };
  // Three records that each become one message: the user's text, the tool call and its output. The
  // counts of 3, and later 4, rest on this.
  const std::string body =
      item({{"type", "message"},
            {"role", "user"},
            {"content", Json::array({{{"type", "input_text"}, {"text", "Fix the parser"}}})}}) +
      item({{"type", "function_call"}, {"name", "shell"}, {"call_id", "c1"}, {"arguments", "{}"}}) +
      item({{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "ok"}});
  writeFile(file, meta("cx-aaaa") + body);
  // The same records without a session_meta line. With no id declared, this file is stored under
  // its name without the extension, rollout-plain.
  writeFile(plain, body);
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  ASSERT_TRUE(IncrementalIndexer(*runtime).index().ok());
  const std::string oldKey = "codex:cx-aaaa:" + file;
  const std::string newKey = "codex:cx-bbbb:" + file;

  // The transcript now declares another id; its size and time stay, so only the metadata
  // can tell.
  struct stat before {};
  // Size and times are noted before the rewrite so that the times can be put back after it.
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  writeFile(file, meta("cx-bbbb") + body);
  // utimensat takes the access time first and the modification time second. With both restored and
  // the size equal, the rewritten file looks untouched from outside.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Without this the file would pass as unchanged and its first line would not be looked at. The
  // older version is what makes the indexer compare the declared id with the stored key.
  ASSERT_TRUE(runtime->database().execute("UPDATE source_files SET parser_version=4").ok());

  // While another session holds the new key the move fails, is listed and changes nothing.
  ASSERT_TRUE(runtime->database()
                  .execute("INSERT INTO sessions(session_key,provider,session_id,path,cwd,"
                           "started_at,updated_at,title,message_count) "
                           "VALUES(?,'codex','cx-bbbb','/x','','','','',0)",
                           {SQLiteValue::text(newKey)})
                  .ok());
  // The run as a whole succeeds although one file could not be moved: the conflict is reported in
  // the failures with the path of the file concerned.
  KnowledgeResult<Json> blocked = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(blocked.ok());
  EXPECT_EQ(blocked.value()["failed_files"], 1);
  EXPECT_EQ(blocked.value()["failures"][0]["path"], file);
  // The row must still be under the old key and at version 4. If the version had been raised
  // without the move, the next run would take the file as up to date and the old key would stay
  // for good.
  EXPECT_EQ(
      count(*runtime, "SELECT parser_version FROM source_files WHERE session_key='" + oldKey + "'"),
      4);
  ASSERT_TRUE(runtime->database()
                  .execute("DELETE FROM sessions WHERE session_key=?", {SQLiteValue::text(newKey)})
                  .ok());

  // Read after the blocking row has been deleted, so that the changes listed further down come
  // from the coming run alone.
  const std::int64_t revision = count(*runtime, "SELECT max(revision) FROM change_log");
  KnowledgeResult<Json> result = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value()["failures"], Json::array());
  EXPECT_EQ(result.value()["changed_files"], 0);
  // The moved file counts as unchanged, just like the one that was only bumped, because no message
  // was parsed again.
  EXPECT_EQ(result.value()["unchanged_files"], 2);
  KnowledgeResult<std::vector<SQLiteRow>> rows = runtime->database().query(
      "SELECT s.session_key,s.session_id,s.message_count,f.parser_version FROM sessions s JOIN "
      "source_files f ON f.session_key=s.session_key ORDER BY f.path");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows.value().size(), 2u);
  EXPECT_EQ(rows.value()[0].string("session_key"), newKey);
  EXPECT_EQ(rows.value()[0].string("session_id"), "cx-bbbb");
  EXPECT_EQ(rows.value()[0].int64("message_count"), 3);
  EXPECT_EQ(rows.value()[0].int64("parser_version"), 5);
  // A transcript without metadata keeps its key and is only bumped.
  EXPECT_EQ(rows.value()[1].string("session_key"), "codex:rollout-plain:" + plain);
  EXPECT_EQ(rows.value()[1].int64("parser_version"), 5);
  // The move appears as a delete of the old key followed by an upsert of the new one, so a reader
  // of change_log who follows revisions drops the old session before meeting the new. The bumped
  // file adds no entry, which is why there are exactly two.
  KnowledgeResult<std::vector<SQLiteRow>> changes = runtime->database().query(
      "SELECT operation||' '||session_key AS change FROM change_log WHERE revision>? ORDER BY "
      "revision",
      {SQLiteValue::integer(revision)});
  ASSERT_TRUE(changes.ok());
  ASSERT_EQ(changes.value().size(), 2u);
  EXPECT_EQ(changes.value()[0].string("change"), "delete " + oldKey);
  EXPECT_EQ(changes.value()[1].string("change"), "upsert " + newKey);
  // The full-text rows carry the session key as well and have to move with it. One of the three
  // messages contains the word "parser", so one match is expected under the new key.
  EXPECT_EQ(count(*runtime, "SELECT count(*) FROM messages_fts WHERE session_key='" + newKey +
                                "' AND messages_fts MATCH 'parser'"),
            1);

  // A transcript that also grew is continued under the key it moved to.
  writeFile(file,
            meta("cx-cccc") + body +
                item({{"type", "message"},
                      {"role", "user"},
                      {"content", Json::array({{{"type", "input_text"}, {"text", "more"}}})}}));
  // This time the file has a new id and one more record. The indexer has to move the key first and
  // then append to the moved session; appending under the old key would split the transcript or
  // leave it under a stale id.
  ASSERT_TRUE(runtime->database().execute("UPDATE source_files SET parser_version=4").ok());
  KnowledgeResult<Json> grown = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(grown.value()["failures"], Json::array());
  EXPECT_EQ(grown.value()["appended_files"], 1);
  // Three messages kept from before and one appended. A count of 1 would mean the move lost the
  // stored messages, and 7 that the file was read from its start on top of them.
  EXPECT_EQ(IngestStore(runtime->database()).messageCount("codex:cx-cccc:" + file).value(), 4);
}

// Opening a named pipe for reading blocks until someone opens it for writing, and nobody does
// here. If the indexer opened one in the ordinary way, this test would hang and not fail.
TEST_F(IncrementalIndexerTest, SpecialFilesAreNeverWaitedOn) {
  makeFolders(folder_ / "grok/s1");
  ASSERT_EQ(::mkfifo((folder_ / "grok/s1/chat_history.jsonl").c_str(), 0600), 0);
  makeFolders(folder_ / "grok/s2");
  writeFile(folder_ / "grok/s2/chat_history.jsonl", jsonLine({{"type", "user"}, {"content", "x"}}));
  // Here the transcript is a regular file and the pipe is the file beside it, so the session has
  // to be indexed without what that file would have supplied.
  ASSERT_EQ(::mkfifo((folder_ / "grok/s2/prompt_context.json").c_str(), 0600), 0);
  makeFolders(folder_ / "codex");
  ASSERT_EQ(::mkfifo((folder_ / "codex/pipe.jsonl").c_str(), 0600), 0);
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  KnowledgeResult<Json> result = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(result.ok());
  // Pipes are passed over at discovery: of the two Grok folders only s2 counts, and the lone Codex
  // pipe leaves that provider at 0.
  EXPECT_EQ(result.value()["discovered_files"]["grok"], 1);
  EXPECT_EQ(result.value()["discovered_files"]["codex"], 0);
  // The session of s2 is stored with an empty cwd, since the pipe in place of prompt_context.json
  // gave none.
  EXPECT_EQ(count(*runtime, "SELECT count(*) FROM sessions WHERE cwd=''"), 1);
}

TEST_F(IncrementalIndexerTest, AnOpenCodeDatabaseReplacesItsCollectionAndAMissingOneRemovesIt) {
  const std::string database = folder_ / "oc/opencode.db";
  testing::generateFixtures("opencode", database, "--variant good --journal wal");
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  // A session placed in the store by hand under the path of the real database. It stands for an
  // earlier state of the collection, which the run has to replace.
  ParsedSession stored;
  stored.provider = Provider::kOpencode;
  stored.id = "oc-1";
  stored.path = database;
  stored.key = "opencode:oc-1:" + database;
  stored.lineageJSON = "{}";
  ASSERT_TRUE(ProviderCollections(runtime->database())
                  .replaceProviderCollection(Provider::kOpencode, database, {stored}, 1, 1, "fp")
                  .ok());
  EXPECT_FALSE(statusCommand(*runtime, {}).value()["fresh"]);  // stored with another fingerprint
  KnowledgeResult<Json> present = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(present.ok());
  EXPECT_EQ(present.value()["discovered_files"]["opencode"], 1);
  EXPECT_EQ(present.value()["unchanged_files"], 0);
  EXPECT_EQ(present.value()["changed_files"], 1);
  // The two sessions are those of the fixture database. Its collection is replaced as a whole, so
  // the status becomes fresh again right after.
  EXPECT_EQ(present.value()["sessions"], 2);
  EXPECT_TRUE(statusCommand(*runtime, {}).value()["fresh"]);

  std::filesystem::remove(database);
  KnowledgeResult<Json> missing = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(missing.ok());
  // One database is gone, yet the count is 2, the number of sessions it held.
  EXPECT_EQ(missing.value()["removed_files"], 2);
  EXPECT_EQ(missing.value()["sessions"], 0);
  EXPECT_FALSE(ProviderCollections(runtime->database())
                   .hasProviderCollection(Provider::kOpencode, database)
                   .value());
}

TEST_F(IncrementalIndexerTest, IndexesTheEdgeCasesOfEveryProvider) {
  testing::generateFixtures("edges", folder_.path());
  // The empty file has been left alone past the quiet period, so it is judged, not waited on.
  const std::filesystem::path empty = folder_ / "codex/2026/02/01/rollout-empty.jsonl";
  std::filesystem::last_write_time(empty, std::filesystem::last_write_time(empty) - std::chrono::minutes(1));
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  KnowledgeResult<Json> result = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(result.ok()) << result.error().message;
  // An empty file is no transcript: the one failure, naming it.
  EXPECT_EQ(result.value()["failures"],
            Json::array({{{"path", folder_ / "codex/2026/02/01/rollout-empty.jsonl"},
                          {"provider", "codex"},
                          {"reason", "transcript_unrecognized: The transcript holds no JSON object record"}}}));
  const std::string edge = folder_ / "codex/2026/02/01/rollout-edge.jsonl";
  // Each case is one query that yields a single value, with the text it should give, so a case can
  // be added without new code.
  struct Case {
    std::string name;
    std::string sql;
    std::string expected;
  };
  const Case cases[] = {
      {"codex identity, spawned parent and title",
       "SELECT "
       "s.session_id||'|'||s.cwd||'|'||s.title||'|'||l.parent_session_id||'|'||l.fork_point_"
       "ordinal "
       "FROM sessions s JOIN session_lineage l USING(session_key) WHERE s.path='" +
           edge + "'",
       "cx-edge|/w/edge|real question|cx-parent|7"},
      {"codex roles in order, injected context as system",
       "SELECT group_concat(role) FROM (SELECT role FROM messages WHERE session_key LIKE "
       "'codex:cx-edge:%' ORDER BY ordinal)",
       "user,system,user,assistant,assistant,assistant,assistant,tool,assistant"},
      {"codex object arguments are sorted JSON",
       "SELECT text FROM blocks WHERE session_key LIKE 'codex:cx-edge:%' AND name='edit'",
       R"({"lines":[1,2],"path":"\/w\/edge\/a.c"})"},
      {"the 131,073-byte record is externalized with its length",
       "SELECT json_extract(payload_json,'$.source.length') FROM blocks WHERE session_key LIKE "
       "'codex:cx-edge:%' "
       "AND json_extract(payload_json,'$.storage')='source_record_v1'",
       "131073"},
      {"the unterminated last line is left for later",
       "SELECT size < " + std::to_string(std::filesystem::file_size(edge)) +
           " FROM source_files WHERE path='" + edge + "'",
       "1"},
      {"metadata on a later line still names the session",
       "SELECT session_id FROM sessions WHERE path LIKE '%rollout-late-meta.jsonl'", "cx-late"},
      {"an empty Codex file is no session",
       "SELECT session_id||'|'||message_count FROM sessions WHERE path LIKE '%rollout-empty.jsonl'",
       "<none>"},
      {"a Claude session id that changes: the last one",
       "SELECT session_id||'|'||cwd FROM sessions WHERE path LIKE '%changing.jsonl'",
       "cl-second|/w/two"},
      {"two files with one session id are two sessions",
       "SELECT count(*) FROM sessions WHERE session_id='cl-twin'", "2"},
      {"a Claude file without a session id",
       "SELECT session_id FROM sessions WHERE path LIKE '%no-session.jsonl'", "no-session"},
      {"Claude thinking, image and tool result blocks",
       "SELECT group_concat(kind) FROM (SELECT kind FROM blocks WHERE session_key LIKE "
       "'claude:cl-second:%' "
       "AND message_ordinal=1 ORDER BY block_ordinal)",
       "thinking,image,tool_result"},
      {"grok ids that are not text",
       "SELECT group_concat(message_id) FROM messages WHERE session_key LIKE 'grok:g-ids:%'",
       "grok-0,grok-1,grok-2,grok-3"},
      {"grok side files refused",
       "SELECT group_concat(session_id||'='||cwd) FROM sessions WHERE provider='grok'",
       "g-big=,g-ids=/w/g,g-refused="},
      {"antigravity metadata in mixed case and the fallback transcript",
       "SELECT group_concat(session_id||'='||cwd||'='||message_count) FROM sessions WHERE "
       "provider='antigravity'",
       "ag-mixed==1,linked==1,short=/w/short=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<std::optional<std::string>> value =
        runtime->database().scalar("SELECT CAST((" + c.sql + ") AS TEXT)");
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_EQ(value.value().value_or("<none>"), c.expected);
  }
}

TEST_F(IncrementalIndexerTest, ReportsCountsPerProvider) {
  testing::generateFixtures("acceptance", folder_.path());
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  // Asked before the first run: the report must work on an empty store. The OpenCode entry names
  // the path where the database would be, though the fixtures create none there.
  KnowledgeResult<Json> empty = sessionsProvidersCommand(*runtime, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value()["providers"][3], (Json{{"name", "opencode"},
                                                 {"root", folder_ / "oc/opencode.db"},
                                                 {"available", false},
                                                 {"indexed_sessions", 0}}));
  ASSERT_TRUE(IncrementalIndexer(*runtime).index().ok());
  KnowledgeResult<Json> stats = sessionsStatsCommand(*runtime, {});
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats.value()["operation"], "sessions.stats");
  EXPECT_EQ(stats.value()["blocks"], 13);
  // These add up to the six sessions of the fixtures. OpenCode, which has none, does not appear at
  // all and is not listed with 0.
  EXPECT_EQ(stats.value()["providers"],
            (Json{{"antigravity", 1}, {"claude", 3}, {"codex", 1}, {"grok", 1}}));
  KnowledgeResult<Json> providers = sessionsProvidersCommand(*runtime, {});
  ASSERT_TRUE(providers.ok());
  // Providers are picked by position here and above: 1 is Claude and 3 is OpenCode. Changing the
  // order of the report breaks these checks.
  EXPECT_EQ(providers.value()["providers"][1]["indexed_sessions"], 3);
  EXPECT_EQ(providers.value()["providers"][1]["available"], true);
  // size() of a JSON object counts its members, so this pins the number of top-level fields.
  // Adding one to the report means changing this figure.
  EXPECT_EQ(providers.value().size(), 7u);
}

// No expected times are written down. Each case is indexed once in two steps and once in a single
// step, and the two session rows must be equal.
TEST_F(IncrementalIndexerTest, AnAppendGivesTheSessionTheTimesOfAFullIndex) {
  const std::string t1 = "2026-01-01T10:00:01Z", t2 = "2026-01-01T10:00:02Z",
                    t3 = "2026-01-01T10:00:03Z", t4 = "2026-01-01T10:00:04Z";
  struct Case {
    std::string name;
    std::vector<std::string> first;     // the times of the indexed records ("" for none)
    std::vector<std::string> appended;  // the times of the records appended after
  };
  // The order of the records in the file need not be the order of their times. In the second case
  // t2 is indexed first and then t4 and t1 are appended, so both the earliest and the latest time
  // arrive with the append, and taking them from the first and last line would be wrong.
  const Case cases[] = {
      {"an earlier record", {t2, t3}, {t1}},
      {"an earlier and a later record", {t2}, {t4, t1}},
      {"a later record", {t1, t2}, {t3}},
      {"records without time before", {"", ""}, {t3, t2}},
      {"a record without time after", {t2}, {""}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder sources;
    makeFolders(sources / "claude/p");
    const std::string file = sources / "claude/p/a.jsonl";
    // Counts on across both calls of lines(), so the appended records get ids that the first ones
    // do not have.
    int uuid = 0;
    auto lines = [&](const std::vector<std::string>& times) {
      std::string bytes;
      for (const std::string& time : times) {
        bytes += jsonLine(claudeRecord("user", "s", "u" + std::to_string(uuid++), "m", time));
      }
      return bytes;
    };
    const std::string first = lines(c.first);
    writeFile(file, first);
    const std::string sessionRow =
        "SELECT started_at||'|'||updated_at||'|'||message_count FROM sessions";
    auto row = [&](KnowledgeRuntime& runtime) {
      return runtime.database().scalar(sessionRow).value().value_or("<none>");
    };
    Environment environment = testing::isolatedEnvironment(sources);
    // The two homes of a case share its number, incremental0 and full0 for the first one; the
    // index is raised when the second name is made. Separate homes let both stores stay open at
    // the same time over the same sources.
    environment["ORVANEL_KNOWLEDGE_HOME"] = folder_ / ("incremental" + std::to_string(index));
    std::unique_ptr<KnowledgeRuntime> incremental = testing::startRuntime(environment, sources);
    ASSERT_NE(incremental, nullptr);
    ASSERT_TRUE(IncrementalIndexer(*incremental).index().ok());
    writeFile(file, first + lines(c.appended));
    KnowledgeResult<Json> grown = IncrementalIndexer(*incremental).index();
    ASSERT_TRUE(grown.ok());
    // Guards the comparison: if the file had been read again from its start, the two stores would
    // agree without an append having been tested.
    EXPECT_EQ(grown.value()["appended_files"], 1);

    environment["ORVANEL_KNOWLEDGE_HOME"] = folder_ / ("full" + std::to_string(index++));
    std::unique_ptr<KnowledgeRuntime> full = testing::startRuntime(environment, sources);
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(IncrementalIndexer(*full).index().ok());
    EXPECT_EQ(row(*incremental), row(*full));
  }
}

TEST_F(IncrementalIndexerTest, AFinalLineWithoutANewlineIsIndexedOnceTheFileHasSettled) {
  testing::generateFixtures("shapes", folder_.path());
  const std::string file = folder_ / "claude/proj/tail.jsonl";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The nanoseconds are kept because the steps below are measured in fractions of a second from
  // this moment; dropping them could shift the clock by almost a second.
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
  // The wall time starts 1.5 s after the file was last written, half a second short of the 2 s at
  // which the last line is taken.
  SimulatedClock clock(std::chrono::seconds(1), modified + std::chrono::milliseconds(1500));
  KnowledgeResult<KnowledgeConfiguration> configuration = KnowledgeConfiguration::fromEnvironment(
      testing::isolatedEnvironment(folder_),
      resolveProgramFolders(Program::kEngine, testing::isolatedEnvironment(folder_), folder_ / "home"));
  ASSERT_TRUE(configuration.ok());
  KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> created =
      KnowledgeRuntime::create(configuration.value(), clock);
  ASSERT_TRUE(created.ok());
  KnowledgeRuntime& runtime = *created.value();
  // The ids joined in the order of their ordinals, so one comparison shows both which records are
  // stored and in what order.
  auto ids = [&] {
    return runtime.database()
        .scalar("SELECT group_concat(message_id) FROM (SELECT message_id FROM messages "
                "WHERE session_key LIKE 'claude:T:%' ORDER BY ordinal)")
        .value()
        .value_or("");
  };

  // Inside the quiet period the last record waits, as a record still being written.
  KnowledgeResult<Json> early = IncrementalIndexer(runtime).index();
  ASSERT_TRUE(early.ok());
  // Waiting for a line is not a failure: the run is clean, while the status below still reports
  // the store as not fresh.
  EXPECT_EQ(early.value()["failed_files"], 0) << early.value()["failures"];
  EXPECT_EQ(ids(), "t1");
  EXPECT_FALSE(statusCommand(runtime, {}).value()["fresh"]);

  // The distance is worked out from the clock's present reading, so the wall time lands exactly 2
  // s after the write, whatever the clock has moved meanwhile. The line counts as settled at that
  // point and not just beyond it.
  clock.advance(modified + std::chrono::seconds(2) - clock.wallNow());
  KnowledgeResult<Json> settled = IncrementalIndexer(runtime).index();
  ASSERT_TRUE(settled.ok());
  // Taking the unterminated line is an append to what the first run stored, and the next run finds
  // nothing more to do.
  EXPECT_EQ(settled.value()["appended_files"], 1);
  EXPECT_EQ(ids(), "t1,t2");
  EXPECT_TRUE(statusCommand(runtime, {}).value()["fresh"]);
  EXPECT_EQ(IncrementalIndexer(runtime).index().value()["changed_files"], 0);

  // The writer completes the line and goes on: the file is continued, not read again.
  std::string bytes = testing::readFile(file);
  // The recorded position is now right after t2, so the continuation begins with a lone newline.
  // It must neither be taken for a record nor cause t2 to be stored a second time.
  writeFile(file, bytes + "\n" + jsonLine(claudeRecord("user", "T", "t3", "later")));
  KnowledgeResult<Json> continued = IncrementalIndexer(runtime).index();
  ASSERT_TRUE(continued.ok());
  EXPECT_EQ(continued.value()["appended_files"], 1);
  EXPECT_EQ(ids(), "t1,t2,t3");
  EXPECT_TRUE(statusCommand(runtime, {}).value()["fresh"]);
}

// Sets a file's modification time `seconds` before now.
void ageFile(const std::string& file, int seconds) {
  // The times are based on the machine's clock, not on a test's simulated one. A failed assertion
  // in here returns from this helper alone, and the calling test goes on.
  struct timespec times[2];
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A file that is no transcript (empty, or bytes that hold no JSON object) fails naming
// itself under every provider alike, once its writer has had its quiet period; a
// transcript beside it is indexed.
TEST_F(IncrementalIndexerTest, AFileThatIsNoTranscriptFailsUnderEveryProvider) {
  // A generator with a fixed seed makes the bytes look random yet come out the same in each run,
  // so a failure can be repeated. The arithmetic is unsigned and 32 bits wide, where overflow
  // wraps around by definition.
  std::string random;
  std::uint32_t state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23 of the state, as the low bits of such a generator repeat in short
    // cycles. The first state is 3554416254, which shifted by 16 gives 54236 and so the byte 220.
    random += static_cast<char>((state >> 16) & 0xff);
  }
  // The smallest transcript each provider accepts, holding one message. The session_meta line of
  // the Codex one declares the session and is not a message, so the count expected below is 1 for
  // all four.
  const std::map<std::string, std::string> valid = {
      {"codex", jsonLine({{"timestamp", "2026-01-01T10:00:00Z"}, {"type", "session_meta"},
                          {"payload", {{"id", "cx-valid"}, {"cwd", "/w"}}}}) +
                    jsonLine({{"timestamp", "2026-01-01T10:00:01Z"}, {"type", "response_item"},
                              {"payload", {{"type", "message"}, {"role", "user"},
                                           {"content", Json::array({{{"type", "input_text"}, {"text", "hi"}}})}}}})},
      {"claude", jsonLine(claudeRecord("user", "cl-valid", "u1", "hi"))},
      {"grok", jsonLine({{"type", "user"}, {"content", "hi"}})},
      {"antigravity", jsonLine({{"source", "USER"}, {"content", "hi"}})},
  };
  // Where each provider's discovery finds a transcript named `name`.
  auto pathOf = [&](const std::string& provider, const std::string& name) -> std::string {
    if (provider == "codex") return folder_ / ("codex/" + name + ".jsonl");
    if (provider == "claude") return folder_ / ("claude/p/" + name + ".jsonl");
    if (provider == "grok") return folder_ / ("grok/" + name + "/chat_history.jsonl");
    return folder_ / ("ag/" + name + "/.system_generated/logs/transcript.jsonl");
  };
  struct Case {
    std::string provider;
    std::string name;
    std::string bytes;
    bool transcript;
  };
  // Four providers with three files each make 12 cases, of which the empty and the random ones, 4
  // x 2 = 8, are the failures counted at the end.
  std::vector<Case> cases;
  for (const auto& [provider, records] : valid) {
    cases.push_back({provider, provider + "-empty", "", false});
    cases.push_back({provider, provider + "-random", random, false});
    cases.push_back({provider, provider + "-valid", records, true});
  }
  for (const Case& c : cases) {
    const std::string file = pathOf(c.provider, c.name);
    // Cutting at the last slash gives the folder. Grok and Antigravity have fixed file names, so
    // for them the case's name is in the folders and each case needs its own.
    makeFolders(file.substr(0, file.rfind('/')));
    writeFile(file, c.bytes);
    // A minute is well past the quiet period, so an empty file is judged at once and not deferred
    // as one just created.
    ageFile(file, 60);
  }
  std::unique_ptr<KnowledgeRuntime> runtime = start();
  ASSERT_NE(runtime, nullptr);
  KnowledgeResult<Json> result = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(result.ok());
  std::map<std::string, std::string> failures;
  // Keyed by path, so that each case can be looked up whatever order the run reported its failures
  // in.
  for (const Json& failure : result.value()["failures"]) {
    failures[failure["path"].get<std::string>()] = failure["reason"].get<std::string>();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = pathOf(c.provider, c.name);
    // Looked up by path and not by key, because a file that is no transcript declares no session
    // id to build a key from.
    const std::int64_t sessions =
        count(*runtime, "SELECT count(*) FROM sessions WHERE path='" + file + "'");
    if (c.transcript) {
      EXPECT_FALSE(failures.contains(file)) << failures[file];
      EXPECT_EQ(count(*runtime, "SELECT message_count FROM sessions WHERE path='" + file + "'"), 1);
      continue;
    }
    EXPECT_EQ(sessions, 0);
    // Has to stop the test when the path is missing: operator[] on the next line would insert an
    // empty reason and compare that. The reason reads "code: message", and the part before the
    // colon is the code.
    ASSERT_TRUE(failures.contains(file));
    EXPECT_EQ(failures[file].substr(0, failures[file].find(':')), "transcript_unrecognized");
  }
  EXPECT_EQ(result.value()["failed_files"], 8);

  // An empty file its writer has only just made is waited for, not failed.
  const std::string fresh = pathOf("claude", "just-made");
  writeFile(fresh, "");
  KnowledgeResult<Json> waiting = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(waiting.ok());
  // The eight broken files are tried and reported again, as a failure is not recorded as work
  // done. The new file adds to the deferred count and not to this one.
  EXPECT_EQ(waiting.value()["failed_files"], 8);
  EXPECT_EQ(waiting.value()["deferred_partial_files"], 1);
  EXPECT_EQ(count(*runtime, "SELECT count(*) FROM sessions WHERE session_id='just-made'"), 0);
}

// An OpenCode database that is empty or random bytes is a failed source too, never an empty
// collection.
TEST_F(IncrementalIndexerTest, AnOpenCodeDatabaseThatIsNoneFails) {
  std::string random;
  std::uint32_t state = 777;
  for (int i = 0; i < 8192; ++i) {
    state = state * 1103515245u + 12345u;
    random += static_cast<char>((state >> 16) & 0xff);
  }
  // The empty file is the subtle case: SQLite opens a file of no bytes as a database without
  // tables, so an open that succeeds is no proof that there is a collection to read.
  for (const std::string& bytes : {std::string(), random}) {
    SCOPED_TRACE(bytes.size());
    TempFolder home;
    makeFolders(home / "oc");
    writeFile(home / "oc/opencode.db", bytes);
    ageFile(home / "oc/opencode.db", 60);
    std::unique_ptr<KnowledgeRuntime> runtime =
        testing::startRuntime(testing::isolatedEnvironment(home), home);
    ASSERT_NE(runtime, nullptr);
    KnowledgeResult<Json> result = IncrementalIndexer(*runtime).index();
    // The run itself succeeds; a source that cannot be read is reported inside its result.
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value()["failed_files"], 1) << result.value()["failures"];
    EXPECT_EQ(count(*runtime, "SELECT count(*) FROM sessions"), 0);
  }
}

// A transcript whose writer left its last line cut holds everything else in the store: once
// the writer has been quiet for its period the file is named in the status and no longer
// stale, and reading commands stop indexing it; completing the line makes it stale again.
TEST_F(IncrementalIndexerTest, ALastLineLeftCutIsNamedOnceNotStaleForGood) {
  makeFolders(folder_ / "claude/p");
  const std::string file = folder_ / "claude/p/cut.jsonl";
  const std::string whole = jsonLine(claudeRecord("user", "C", "c1", "first"));
  // The cut falls in the middle of the key "uuid", leaving "uu". The text added later starts with
  // "id", so the two parts join into one valid record.
  writeFile(file, whole + "{\"type\":\"user\",\"sessionId\":\"C\",\"uu");
  ageFile(file, 3600);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
  // Built on the file's own modification time, so to this clock the line is half a second old,
  // although the file was dated an hour back.
  SimulatedClock clock(std::chrono::seconds(1), modified + std::chrono::milliseconds(500));
  std::unique_ptr<KnowledgeRuntime> runtime = start({}, clock);
  ASSERT_NE(runtime, nullptr);
  ASSERT_TRUE(IncrementalIndexer(*runtime).index().ok());
  // The size ends with the complete first line. The cut part is on disk but not counted, which
  // lets the status tell the two apart.
  ASSERT_EQ(count(*runtime, "SELECT size FROM source_files"), static_cast<std::int64_t>(whole.size()));

  // While the writer may still be at it, the line is stale like any other change.
  Json status = statusCommand(*runtime, {}).value();
  EXPECT_EQ(status["stale_files"], 1);
  EXPECT_EQ(status["partial_files"], Json::array());

  // Now 0.5 + 2 = 2.5 s after the write, past the quiet period. No run takes place in between: the
  // status alone moves the file from stale to partial as time passes.
  clock.advance(std::chrono::seconds(2));
  status = statusCommand(*runtime, {}).value();
  EXPECT_EQ(status["fresh"], true);
  EXPECT_EQ(status["stale_files"], 0);
  EXPECT_EQ(status["partial_files"], Json::array({file}));
  // Both marks have to stay as they are through the refresh below. Otherwise each reading command
  // would index the same cut file again for as long as its writer stays away.
  const std::int64_t revision = count(*runtime, "SELECT max(revision) FROM change_log");
  const std::string indexedAt = runtime->database().metadata("indexed_at").value().value_or("");
  EXPECT_TRUE(IncrementalIndexer(*runtime).ensureIndexed().ok());
  EXPECT_EQ(count(*runtime, "SELECT max(revision) FROM change_log"), revision);
  EXPECT_EQ(runtime->database().metadata("indexed_at").value().value_or(""), indexedAt);

  // The writer comes back and completes the line.
  std::string bytes = testing::readFile(file);
  writeFile(file, bytes + "id\":\"c2\",\"message\":{\"role\":\"user\",\"content\":\"second\"}}\n");
  // Dates the rewritten file about an hour back once more. Left with the present time, it would
  // lie far ahead of the simulated clock, which is set by the earlier date.
  ageFile(file, 3600);
  status = statusCommand(*runtime, {}).value();
  EXPECT_EQ(status["stale_files"], 1);
  EXPECT_EQ(status["partial_files"], Json::array());
  EXPECT_TRUE(IncrementalIndexer(*runtime).ensureIndexed().ok());
  EXPECT_EQ(count(*runtime, "SELECT message_count FROM sessions"), 2);
  status = statusCommand(*runtime, {}).value();
  EXPECT_EQ(status["fresh"], true);
  EXPECT_EQ(status["partial_files"], Json::array());
}

// Two kinds of failure are told apart: a store that cannot be written ends the whole run, while a
// file that cannot be read is one entry in the result of a run that goes on.
TEST_F(IncrementalIndexerTest, AStoreThatCannotBeWrittenEndsTheRunWithAStoreError) {
  makeFolders(folder_ / "claude/p");
  // With 8,000 bytes of text each, these need new pages in the database and so meet the limit set
  // below, yet they fit the 20,000-byte window.
  for (const char* name : {"a", "b"}) {
    writeFile(folder_ / (std::string("claude/p/") + name + ".jsonl"),
              jsonLine(claudeRecord("user", name, "u", std::string(8000, 'x'))));
  }
  // A record larger than the window: this file fails on its own.
  writeFile(folder_ / "claude/p/bad.jsonl",
            jsonLine(claudeRecord("user", "bad", "u", std::string(30000, 'b'))));
  std::unique_ptr<KnowledgeRuntime> runtime = start({{"ORVANEL_TRANSCRIPT_WINDOW_BYTES", "20000"}});
  ASSERT_NE(runtime, nullptr);
  // The store may not grow by a page: as on a full disk, every write fails.
  const std::int64_t pages = count(*runtime, "PRAGMA page_count");
  // Setting the limit to the present page count means that any write needing a new page fails as
  // on a full disk. It is set through the runtime's own database, the one the indexer works with.
  ASSERT_TRUE(runtime->database().execute("PRAGMA max_page_count=" + std::to_string(pages)).ok());
  KnowledgeResult<Json> full = IncrementalIndexer(*runtime).index();
  ASSERT_FALSE(full.ok());
  // The store's error has to win over the failure of bad.jsonl, and it is returned as the run's
  // error, not listed against the file being written at the time.
  EXPECT_EQ(full.error().code, "store_write_failed");
  EXPECT_EQ(full.error().message,
            "Could not write the knowledge database: database or disk is full");
  EXPECT_EQ(count(*runtime, "SELECT count(*) FROM sessions"), 0);

  // With room again, a file that cannot be read stays one failure of a run that succeeds.
  ASSERT_TRUE(runtime->database().execute("PRAGMA max_page_count=1073741823").ok());
  KnowledgeResult<Json> room = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(room.ok());
  // The two files that met the full store are indexed now, so the earlier error left nothing
  // behind that marks them as done.
  EXPECT_EQ(room.value()["changed_files"], 2);
  EXPECT_EQ(room.value()["failed_files"], 1);
}

TEST_F(IncrementalIndexerTest, ARunWaitsForTheIndexLockWithinItsDeadline) {
  makeFolders(folder_ / "claude/p");
  writeFile(folder_ / "claude/p/a.jsonl", jsonLine(claudeRecord("user", "a", "u", "a")));
  testing::SteppingClock clock = steppedClock();
  std::unique_ptr<KnowledgeRuntime> runtime = start({{"ORVANEL_INDEX_DEADLINE_MS", "1000"}}, clock);
  ASSERT_NE(runtime, nullptr);
  // Another run's lock: a second open description of the same file.
  const std::string lockPath = folder_ / "k/index.lock";
  auto holdLock = [&] {
    // flock belongs to the open description, not to the process, so opening the file a second time
    // conflicts with the indexer's lock even within one process. O_CREAT covers the case that no
    // run has made the file yet.
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(held, 0);
    // LOCK_NB makes the test fail at once, and not hang, should the lock already be taken.
    EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    return held;
  };

  // Held for the whole deadline (100 ms per clock reading): busy, and nothing written.
  int held = holdLock();
  // At 100 ms a reading, the budget of 1,000 ms is gone after about ten readings, so the wait ends
  // without real time having to pass. The step is set after start() so that opening the store uses
  // none of it.
  clock.monotonicStep = std::chrono::milliseconds(100);
  KnowledgeResult<Json> busy = IncrementalIndexer(*runtime).index();
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().code, "index_busy");
  EXPECT_EQ(busy.error().message, "Another index run is updating the knowledge store");
  EXPECT_EQ(count(*runtime, "SELECT count(*) FROM sessions"), 0);

  // Released while the run waits (at its fourth clock reading): the run goes on.
  clock.setMonotonic(MonotonicTime(0));
  // Readings are numbered over the whole life of the clock, so those of the busy run are
  // subtracted to count from the start of this one.
  const std::uint64_t before = clock.monotonicReadings();
  // The hook runs inside the indexer's own clock readings, which lets the lock be released at a
  // known point of the wait without a second thread.
  clock.onMonotonicReading = [&](std::uint64_t reading) {
    if (reading - before == 4) {
      ::close(held);
      // Four readings use at most about 400 of the 1,000 ms. Stopping the clock here keeps the
      // indexing that follows from running into the deadline.
      clock.monotonicStep = Duration(0);
    }
  };
  KnowledgeResult<Json> waited = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(waited.ok()) << waited.error().message;
  // Shows that the run really waited: had it gone past the lock without waiting for its release,
  // the fourth reading might not have been reached.
  EXPECT_GE(clock.monotonicReadings() - before, 4u);
  EXPECT_EQ(waited.value()["sessions"], 1);
  struct stat info {};
  // The lock file stays after the run. The mask drops the file type bits and leaves the
  // permissions, which must give access to the owner alone.
  ASSERT_EQ(::lstat(lockPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace orvanel::knowledge
