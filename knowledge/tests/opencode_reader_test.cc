// The OpenCode reader: databases in both journal modes and their failing variants, the
// session mapping (blocks, ordinals with gaps, overrides from part metadata), the value
// conversions and translated documents.
#include "knowledge/opencode/opencode_reader.h"
#include "knowledge/opencode/opencode_session_digest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json_writer.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::generateFixtures;
using testing::TempFolder;

// The edge corpus, made once for the program: every OpenCode variant in both journal modes,
// each database as the generator makes that variant alone.
const TempFolder& edgeCorpus() {
  // Function-local statics are set up once, on the first call, in the order written: the folder
  // has to exist before the generator gets its path. The folder lives until the program ends, so
  // the tests that use it share one generation.
  static const TempFolder corpus;
  // The comma expression runs the generator for its effect and gives the static a value to hold.
  // Without a static here, each call would generate the corpus again.
  static const bool made = (generateFixtures("edges", corpus.path()), true);
  (void)made;
  return corpus;
}

// Places the variant's database at `db`, as generating that variant there would leave it.
void placeOpenCodeFixture(const std::string& db, const std::string& variant, const std::string& journal) {
  // copy_file does not create missing folders, so the parent comes first. A folder that exists
  // already is no error.
  std::filesystem::create_directories(std::filesystem::path(db).parent_path());
  // The journal mode leads the file name: variant "good" in mode "wal" is opencode/wal-good.db.
  // Just the database file is copied, so no log arrives beside it, and the tests can change their
  // copy without touching the shared corpus.
  std::filesystem::copy_file(edgeCorpus() / ("opencode/" + journal + "-" + variant + ".db"), db,
                             std::filesystem::copy_options::overwrite_existing);
}

// The bare names of a folder's entries, without the folder's path. A directory iterator gives no
// fixed order, so the names are sorted to compare with a literal list.
std::vector<std::string> entriesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// kind|text|name|call id of each block.
std::vector<std::string> blockSummaries(const std::vector<CanonicalBlock>& blocks) {
  std::vector<std::string> out;
  for (const CanonicalBlock& block : blocks) {
    // The block's ordinal leads the line. Empty fields keep their bars: an image block with no
    // text, name or call id at ordinal 2 is "2|image|||". The payload is left out, so a test that
    // cares about it compares payloadJSON itself.
    out.push_back(std::to_string(block.ordinal) + "|" + block.kind + "|" + block.text + "|" +
                  block.name + "|" + block.callID);
  }
  return out;
}

// The JSON text as the program's own writer lays it out, for comparing with a block's payloadJSON.
// A value that cannot be written fails here at value().
std::string text(const Json& value) { return writeJson(value).value(); }

// Reads the same variant in both journal modes and holds both to the same expectations, so the
// journal mode must not show in the sessions. It also watches the folder, since opening a WAL
// database can create files beside it.
TEST(OpenCodeReader, ReadsTheFixtureDatabaseInBothJournalModes) {
  for (const std::string journal : {"rollback", "wal"}) {
    SCOPED_TRACE(journal);
    TempFolder folder;
    const std::string db = folder / "oc/opencode.db";
    placeOpenCodeFixture(db, "good", journal);
    // The listing before the read proves that the folder holds nothing but the database. An extra
    // name in the listing after the read is then the read's own doing.
    ASSERT_EQ(entriesIn(folder / "oc"), std::vector<std::string>{"opencode.db"});
    int checkpoints = 0;
    KnowledgeResult<std::vector<ParsedSession>> sessions =
        OpenCodeReader::parse(db, OpenCodeReadLimits::standard(), [&]() -> KnowledgeStatus {
          ++checkpoints;
          return {};
        });
    ASSERT_TRUE(sessions.ok()) << sessions.error().code << " " << sessions.error().message;
    // A cleanly closed WAL database is read without creating its log beside it.
    EXPECT_EQ(entriesIn(folder / "oc"), std::vector<std::string>{"opencode.db"});
    // The fixture is small, so more than ten calls show that the checkpoint runs all through the
    // read and not just at its start. A caller depends on that to end a long read in time.
    EXPECT_GT(checkpoints, 10);
    ASSERT_EQ(sessions.value().size(), 2u);
    const ParsedSession& first = sessions.value()[0];
    // The key joins provider, session id and database path, so the same session id in two
    // databases gives two keys.
    EXPECT_EQ(first.key, "opencode:oc-1:" + db);
    EXPECT_EQ(first.provider, Provider::kOpencode);
    EXPECT_EQ(first.path, db);
    EXPECT_EQ(first.title, "oc-1");  // empty title
    EXPECT_EQ(first.cwd, "/w/oc");
    // This is the text iso8601 gives for zero or a negative time; the line after it is one minute
    // past the epoch, stored in milliseconds.
    EXPECT_EQ(first.startedAt, "0001-01-01T00:00:00Z");
    EXPECT_EQ(first.updatedAt, "1970-01-01T00:01:00Z");
    EXPECT_EQ(first.parentSessionID, "");
    // Without a parent the lineage is an empty object, not an empty text. The child session
    // further down has a parent_id entry in it instead.
    EXPECT_EQ(first.lineageJSON, "{}");
    EXPECT_FALSE(first.forkPointOrdinal.has_value());
    // A session read from a database reports the size of the whole file as its consumed bytes, not
    // a share of it.
    EXPECT_EQ(first.consumedBytes,
              static_cast<std::int64_t>(std::filesystem::file_size(db)));
    ASSERT_EQ(first.messages.size(), 2u);
    EXPECT_EQ(first.messages[0].id, "m1");
    EXPECT_EQ(first.messages[0].timestamp, "2026-01-01T10:00:00Z");
    EXPECT_EQ(first.messages[1].id, "override");
    EXPECT_EQ(first.messages[1].model, "m-oc");
    EXPECT_EQ(first.messages[1].timestamp, "0001-01-01T00:00:00Z");
    // One tool part gives two blocks, the call and its result, and the ordinals run on from part
    // to part within the message. An output that is present but null still makes a result block,
    // with the text "null".
    EXPECT_EQ(blockSummaries(first.messages[1].blocks),
              (std::vector<std::string>{"0|tool_call|{\"cmd\":\"ls\"}|bash|c1",
                                        "1|tool_result|null|bash|c1", "2|image|||", "3|file|||",
                                        "4|thinking|x||"}));
    const ParsedSession& second = sessions.value()[1];
    EXPECT_EQ(second.title, "Child session");
    EXPECT_EQ(second.parentSessionID, "oc-1");
    EXPECT_EQ(second.lineageJSON, R"({"parent_id":"oc-1"})");
    // A session without messages is still returned; it is not dropped and not counted as skipped.
    EXPECT_TRUE(second.messages.empty());
  }
}

// Separates two kinds of damage. Rows left behind by a deletion or an aborted turn are passed over
// and counted, while unreadable or duplicate rows and a wrong schema fail the read with no
// sessions at all.
TEST(OpenCodeReader, DamagedVariantsFailTheWholeReadAndLeftoversArePassedOver) {
  const std::string orphaned = "OpenCode contains orphaned or duplicate records";
  const std::string malformed = "OpenCode contains malformed or incomplete message records";
  const std::string schema =
      "The OpenCode database does not expose the canonical session/message/part tables: ";
  // The defaults describe an empty but valid database: no sessions and nothing skipped. Error
  // cases leave both counts out, as they are compared just when the read succeeds.
  struct Case {
    std::string variant;
    std::string code;  // "" for a read that succeeds
    std::string message;
    std::size_t sessions = 0;
    std::int64_t skipped = 0;
  } cases[] = {
      {"empty", "", ""},
      // A message without part rows (an aborted turn), a message or part whose owner is
      // gone (a deleted session): passed over and counted.
      {"message-without-parts", "", "", 2, 1},
      {"orphan-message", "", "", 2, 1},
      {"orphan-part", "", "", 2, 1},
      {"leftovers", "", "", 2, 2},
      {"message-not-json", "opencode_partial_parse", malformed},
      {"unreadable-parts", "opencode_partial_parse", malformed},
      {"duplicate-message", "opencode_partial_parse", orphaned},
      {"duplicate-session", "opencode_partial_parse", orphaned},
      {"missing-column", "opencode_schema_unsupported", schema + "column session.parent_id is missing"},
      {"no-directory", "opencode_schema_unsupported", schema + "column session.directory is missing"},
      {"missing-table", "opencode_schema_unsupported", schema + "table part is missing"},
  };
  // The edge corpus holds every variant in both journal modes under opencode/.
  const TempFolder& folder = edgeCorpus();
  for (const std::string journal : {"rollback", "wal"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(journal + " " + c.variant);
      const std::string db = folder / ("opencode/" + journal + "-" + c.variant + ".db");
      // Starts at a value no count can have, so a successful read must write the count even when
      // it is zero, as for the "empty" variant.
      std::int64_t skipped = -1;
      KnowledgeResult<std::vector<ParsedSession>> sessions =
          OpenCodeReader::parse(db, OpenCodeReadLimits::standard(), {}, &skipped);
      // An empty code marks a case that must succeed. The continue keeps it from the failure
      // checks below, which would ask for the error of a successful result.
      if (c.code.empty()) {
        ASSERT_TRUE(sessions.ok()) << sessions.error().message;
        EXPECT_EQ(sessions.value().size(), c.sessions);
        EXPECT_EQ(skipped, c.skipped);
        continue;
      }
      // Code and message are both compared whole. For the schema cases the message is the common
      // prefix plus the first thing found missing, such as "table part is missing".
      ASSERT_FALSE(sessions.ok());
      EXPECT_EQ(sessions.error().code, c.code);
      EXPECT_EQ(sessions.error().message, c.message);
    }
  }
}

// Four ways a read of a good database ends early: the files beside it change, the checkpoint
// returns an error, the rows pass their limit, or the file is too large. All four use one folder,
// so each must leave it as the next one needs it.
TEST(OpenCodeReader, TheCheckpointAndTheIdentityChecksEndARead) {
  TempFolder folder;
  const std::string db = folder / "opencode.db";
  placeOpenCodeFixture(db, "good", "wal");
  // A writer that starts during the read creates the log first.
  int calls = 0;
  KnowledgeResult<std::vector<ParsedSession>> appeared =
      OpenCodeReader::parse(db, OpenCodeReadLimits::standard(), [&]() -> KnowledgeStatus {
        // The callback reports success on this call as on the others, so the failure can come just
        // from the reader noticing the new file. The third call falls after the read has begun; a
        // log present from the start would be another situation.
        if (++calls == 3) testing::writeFile(db + "-wal", "");
        return {};
      });
  ASSERT_FALSE(appeared.ok());
  EXPECT_EQ(appeared.error().code, "opencode_snapshot_changed");
  EXPECT_EQ(appeared.error().message, "The OpenCode SQLite file set changed during read");
  // Takes away the log made above, so that the reads below start from the database alone again.
  std::filesystem::remove(db + "-wal");

  // The checkpoint's own error ends the read and reaches the caller with its code unchanged. This
  // is how a deadline set by the caller stops the reader.
  KnowledgeResult<std::vector<ParsedSession>> stopped =
      OpenCodeReader::parse(db, OpenCodeReadLimits::standard(), [&]() -> KnowledgeStatus {
        return KnowledgeError{"index_timeout", "Knowledge indexing exceeded its total execution "
                                               "deadline"};
      });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, "index_timeout");

  OpenCodeReadLimits few = OpenCodeReadLimits::standard();
  // The limit is on the rows of all queries together, and the fixture's sessions, messages and
  // parts come to more than five.
  few.maximumRows = 5;
  KnowledgeResult<std::vector<ParsedSession>> tooMany = OpenCodeReader::parse(db, few);
  ASSERT_FALSE(tooMany.ok());
  EXPECT_EQ(tooMany.error().message, "OpenCode queries exceeded the aggregate row limit");

  OpenCodeReadLimits small = OpenCodeReadLimits::standard();
  // An SQLite page is at least 512 bytes, so a database with tables in it is over a limit of 100
  // whatever it holds.
  small.maximumDatabaseBytes = 100;
  KnowledgeResult<std::vector<ParsedSession>> tooLarge = OpenCodeReader::parse(db, small);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().code, "opencode_database_too_large");
}

// A session row as the reader's query gives it: id, parent id, directory, title, created and
// updated, all as text. The times are in milliseconds, and the updated one ends in 999 so that
// rounding up instead of dropping the fraction would show as a later second.
std::vector<std::string> sessionRow(const std::string& title = "T") {
  return {"s", "", "/w/row", title, "1700000000000", "1700000000999"};
}

// Reads one database twice. The first read, with no known digests, maps all sessions and supplies
// the digests for the second, where one is spoilt and the other left as it was.
TEST(OpenCodeReader, OnlySessionsWhoseRowsDigestDifferentlyAreMapped) {
  TempFolder folder;
  const std::string db = folder / "oc/opencode.db";
  placeOpenCodeFixture(db, "leftovers", "wal");
  // The count from the full read is kept as the measure for the second read, which must report the
  // same number although it maps fewer sessions.
  std::int64_t fullSkipped = 0;
  KnowledgeResult<std::vector<OpenCodeSessionRead>> all =
      OpenCodeReader::parseChanged(db, OpenCodeReadLimits::standard(), {}, {}, &fullSkipped);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all.value().size(), 2u);
  // Maps a session's key to the digest of its rows at the last read. A session whose digest is
  // found here unchanged is not mapped again.
  OpenCodeSessionDigests known;
  for (const OpenCodeSessionRead& read : all.value()) {
    ASSERT_TRUE(read.session.has_value());
    EXPECT_EQ(read.key, read.session->key);
    known[read.key] = read.digest;
  }
  // ses_two (with the aborted turn) is known as read; ses_one's digest is stale.
  known[all.value()[0].key] = std::string(64, '0');
  std::int64_t skipped = 0;
  KnowledgeResult<std::vector<OpenCodeSessionRead>> again =
      OpenCodeReader::parseChanged(db, OpenCodeReadLimits::standard(), known, {}, &skipped);
  ASSERT_TRUE(again.ok());
  // Both sessions come back, in the same order as before, whether mapped or not. The unchanged one
  // has its key and digest but no session, so a caller can tell it from a session that is gone
  // from the database.
  EXPECT_TRUE(again.value()[0].session.has_value());
  EXPECT_FALSE(again.value()[1].session.has_value());
  EXPECT_EQ(again.value()[1].digest, all.value()[1].digest);
  EXPECT_EQ(skipped, fullSkipped);  // the unmapped session's aborted turn still counts
}

// The digest decides whether a session is mapped again, so a change it misses would leave old
// content in place. The cases change one thing at a time and compare with the digest of the
// unchanged rows.
TEST(OpenCodeReader, ASessionDigestChangesWithEveryRowOfTheSession) {
  const std::vector<std::string> row{"ses", "", "/w", "Title", "1", "2"};
  const std::vector<OpenCodeMessageRow> messages{{"m1", "10", "{}"}, {"m2", "11", "{}"}};
  // Parts are grouped by message id. The message m2 has no group, which is allowed; one of the
  // cases below gives it one.
  const OpenCodePartGroups parts{{"m1", {{"m1", "p1", "{\"a\":1}"}}}};
  const std::string base = OpenCodeReader::sessionDigest(row, messages, parts);
  // The same length as the zeros that stand for a stale digest in the test above, so such a digest
  // differs by its content and not by its length.
  EXPECT_EQ(base.size(), 64u);
  struct Case {
    const char* name;
    std::vector<std::string> row;
    std::vector<OpenCodeMessageRow> messages;
    OpenCodePartGroups parts;
  };
  // Joined without marks between them, "Title" and "1" give the same text as "Titl" and "e1", so
  // the digest has to keep the field borders. "{}" and "{ }" are the same JSON but different
  // stored text, and that counts as a change too.
  const Case cases[] = {
      {"session time", {"ses", "", "/w", "Title", "1", "3"}, messages, parts},
      {"text moved between two fields", {"ses", "", "/w", "Titl", "e1", "2"}, messages, parts},
      {"message data", row, {{"m1", "10", "{}"}, {"m2", "11", "{ }"}}, parts},
      {"message order", row, {{"m2", "11", "{}"}, {"m1", "10", "{}"}}, parts},
      {"message gone", row, {{"m1", "10", "{}"}}, parts},
      {"part data", row, messages, {{"m1", {{"m1", "p1", "{\"a\":2}"}}}}},
      {"part added", row, messages,
       {{"m1", {{"m1", "p1", "{\"a\":1}"}}}, {"m2", {{"m2", "p2", "{}"}}}}},
      {"part moved to another message", row, messages, {{"m2", {{"m2", "p1", "{\"a\":1}"}}}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_NE(OpenCodeReader::sessionDigest(test.row, test.messages, test.parts), base);
  }
  // Parts of messages that are not the session's do not count.
  OpenCodePartGroups other = parts;
  // The group map may hold the parts of other sessions' messages. They must not enter this digest,
  // or a change in one session would make others look changed as well.
  other["elsewhere"] = {{"elsewhere", "p9", "{}"}};
  EXPECT_EQ(OpenCodeReader::sessionDigest(row, messages, other), base);
}

// Every field of a session, its messages and their blocks, one line each.
std::string sessionText(const ParsedSession& session) {
  // One text for a whole session lets a single comparison cover all of it, and a failed one prints
  // where the two differ. A missing fork point is written as "-", which keeps it apart from a fork
  // at ordinal 0.
  std::string out = session.key + "|" + std::string(rawValue(session.provider)) + "|" +
                    session.id + "|" + session.path + "|" + session.cwd + "|" +
                    session.startedAt + "|" + session.updatedAt + "|" + session.title + "|" +
                    session.parentSessionID + "|" +
                    (session.forkPointOrdinal ? std::to_string(*session.forkPointOrdinal) : "-") +
                    "|" + session.lineageJSON + "|" + std::to_string(session.skippedRecords) +
                    "|" + std::to_string(session.consumedBytes) + "\n";
  for (const TranscriptMessage& message : session.messages) {
    out += " " + message.id + "|" + message.parentID + "|" + std::to_string(message.ordinal) +
           "|" + message.timestamp + "|" + message.role + "|" + message.model + "\n";
    for (const std::string& block : blockSummaries(message.blocks)) out += "  " + block + "\n";
    // The summaries leave the payloads out, so they follow in a loop of their own. Two blocks that
    // differ just in payload would otherwise look equal.
    for (const CanonicalBlock& block : message.blocks) out += "  " + block.payloadJSON + "\n";
  }
  return out;
}

// Uses the read of every row as the measure for the streamed read: what is streamed must match it
// in order, digests, content and skipped count. Where a stream could not give the same answer, it
// must return false, which is a successful result and not an error.
TEST(OpenCodeReader, AStreamedReadDeliversWhatAReadOfEveryRowGivesOrStandsAside) {
  // In the out-of-order case the rows are inserted against the order of their ids and times:
  // msg_z, at 1700000009000, goes in before msg_0, at 1700000000500, and part prt_z2 before
  // prt_z1. In the last case the bytes 73 ff are an "s" followed by a byte that UTF-8 does not
  // allow.
  struct Case {
    std::string name;
    std::string variant;
    std::string sql;  // committed after the fixture
    bool streams;     // false: the database is to be read whole instead
  } cases[] = {
      {"two sessions", "acceptance", "", true},
      {"no rows", "empty", "", true},
      {"leftovers of a deleted session and an aborted turn", "leftovers", "", true},
      {"a part of a deleted session's message", "leftovers",
       "INSERT INTO part VALUES('p_gone','gone_m','{\"type\":\"text\",\"text\":\"x\"}');", true},
      {"a part whose message is gone", "orphan-part", "", true},
      {"a message whose session is gone, with its part", "orphan-message", "", true},
      {"overrides, odd times and an aborted turn", "good", "", true},
      {"sessions without messages between others and messages stored out of order",
       "acceptance",
       "INSERT INTO session VALUES('ses_0',NULL,'/w','Zero',1,2);"
       "INSERT INTO session VALUES('ses_aa',NULL,'/w','Between',1,2);"
       "INSERT INTO session VALUES('ses_z',NULL,'/w','Last',1,2);"
       "INSERT INTO message VALUES('msg_z','ses_a',1700000009000,'{\"role\":\"user\"}');"
       "INSERT INTO part VALUES('prt_z2','msg_z','{\"type\":\"text\",\"text\":\"z2\"}');"
       "INSERT INTO part VALUES('prt_z1','msg_z','{\"type\":\"text\",\"text\":\"z1\"}');"
       "INSERT INTO message VALUES('msg_0','ses_a',1700000000500,'{\"role\":\"user\"}');"
       "INSERT INTO part VALUES('prt_0','msg_0','{\"type\":\"text\",\"text\":\"first\"}');",
       true},
      {"a duplicate message", "duplicate-message", "", false},
      {"a duplicate session", "duplicate-session", "", false},
      {"a message that is not JSON", "message-not-json", "", false},
      {"an unreadable part", "unreadable-parts", "", false},
      // Stored as blobs, these ids equal a text id in a read of every row, not in SQL.
      {"a message whose session id is a blob", "acceptance",
       "INSERT INTO message VALUES('msg_b',CAST('ses_a' AS BLOB),1700000009000,"
       "'{\"role\":\"user\"}');"
       "INSERT INTO part VALUES('prt_b','msg_b','{\"type\":\"text\",\"text\":\"b\"}');",
       false},
      {"a part whose message id is a blob", "acceptance",
       "INSERT INTO part VALUES('prt_b',CAST('msg_1' AS BLOB),'{\"type\":\"text\",\"text\":\"b\"}');",
       false},
      {"a session id that is not valid UTF-8", "acceptance",
       "INSERT INTO session VALUES(CAST(X'73ff' AS TEXT),NULL,'/w','Bad',1,2);"
       "INSERT INTO message VALUES('msg_u',CAST(X'73ff' AS TEXT),5,'{\"role\":\"user\"}');"
       "INSERT INTO part VALUES('prt_u','msg_u','{\"type\":\"text\",\"text\":\"u\"}');",
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    const std::string db = folder / "oc/opencode.db";
    placeOpenCodeFixture(db, test.variant, "wal");
    // The extra rows go in before either read, so both reads see the same database.
    if (!test.sql.empty()) testing::runSql(db, test.sql);
    std::int64_t wholeSkipped = -1;
    // Whether this read succeeded is not asked yet, because some of the cases that do not stream,
    // such as the duplicates, fail here. It is checked below, once the case is known to stream.
    KnowledgeResult<std::vector<OpenCodeSessionRead>> whole =
        OpenCodeReader::parseChanged(db, OpenCodeReadLimits::standard(), {}, {}, &wholeSkipped);
    std::vector<std::string> keys;
    std::vector<OpenCodeSessionRead> delivered;
    OpenCodeSessionSink sink;
    sink.begin = [&](const std::vector<std::string>& all) -> KnowledgeStatus {
      // The list of keys must come before any session, as a receiver may need to know them all
      // before it stores the first. Where there are sessions, a second call would find the keys
      // set and fail here.
      EXPECT_TRUE(keys.empty() && delivered.empty());
      keys = all;
      return {};
    };
    sink.session = [&](OpenCodeSessionRead&& read) -> KnowledgeStatus {
      // A streamed read takes no known digests, so each session it hands over is mapped in full.
      EXPECT_TRUE(read.session.has_value());
      // The sink is given the session as an rvalue and may keep it by moving it out. It has to be
      // taken here, as the test needs it after the read has ended.
      delivered.push_back(std::move(read));
      return {};
    };
    std::int64_t skipped = -1;
    KnowledgeResult<bool> streamed =
        OpenCodeReader::streamSessions(db, OpenCodeReadLimits::standard(), sink, {}, &skipped);
    // Standing aside is still a successful call, so the result is checked before its value. An
    // error here would mean that the read failed, not that the database should be read another
    // way.
    ASSERT_TRUE(streamed.ok()) << streamed.error().code << " " << streamed.error().message;
    EXPECT_EQ(streamed.value(), test.streams);
    // After a false result the caller reads the database whole, so what the sink got until then is
    // not compared.
    if (!test.streams) continue;
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(skipped, wholeSkipped);
    ASSERT_EQ(delivered.size(), whole.value().size());
    ASSERT_EQ(keys.size(), whole.value().size());
    // Compares by position, not by key, so the streamed sessions must come in the same order as in
    // the whole read, and the announced keys in that order too.
    for (std::size_t index = 0; index < delivered.size(); ++index) {
      const OpenCodeSessionRead& expected = whole.value()[index];
      EXPECT_EQ(keys[index], expected.key);
      EXPECT_EQ(delivered[index].key, expected.key);
      EXPECT_EQ(delivered[index].digest, expected.digest);
      // Stops the test here if either side has no session, since the next line dereferences both.
      ASSERT_TRUE(delivered[index].session && expected.session);
      EXPECT_EQ(sessionText(*delivered[index].session), sessionText(*expected.session));
    }
  }
}

// A receiver that cannot store a session must be able to stop the read. The variant holds two
// sessions, so a count of one shows that nothing is delivered after the sink's error.
TEST(OpenCodeReader, TheSinksErrorEndsAStreamedRead) {
  TempFolder folder;
  const std::string db = folder / "oc/opencode.db";
  placeOpenCodeFixture(db, "acceptance", "wal");
  int sessions = 0;
  OpenCodeSessionSink sink;
  sink.begin = [](const std::vector<std::string>&) -> KnowledgeStatus { return {}; };
  sink.session = [&](OpenCodeSessionRead&&) -> KnowledgeStatus {
    ++sessions;
    return KnowledgeError{"store_write_failed", "full"};
  };
  KnowledgeResult<bool> streamed =
      OpenCodeReader::streamSessions(db, OpenCodeReadLimits::standard(), sink);
  ASSERT_FALSE(streamed.ok());
  // The sink's error comes back with its own code, so the caller can tell a failed store from a
  // database that could not be read.
  EXPECT_EQ(streamed.error().code, "store_write_failed");
  EXPECT_EQ(sessions, 1);
}

// The row limit applies to what a streamed read holds at one time, not to the whole database. That
// is what lets a large database be streamed that a read of every row would refuse.
TEST(OpenCodeReader, AStreamedReadHoldsNoMoreOfOneSessionThanTheLimitsAllow) {
  OpenCodeReadLimits limits = OpenCodeReadLimits::standard();
  limits.maximumRows = 40;
  // `sessions` sessions of `messages` messages each, every message with one part.
  auto database = [](const TempFolder& folder, int sessions, int messages) {
    const std::string db = folder / "oc/opencode.db";
    // Starts from the variant without rows, so the rows in the database are exactly the ones
    // generated here and the sums against the limit hold.
    placeOpenCodeFixture(db, "empty", "wal");
    std::string sql;
    for (int session = 0; session < sessions; ++session) {
      const std::string id = "ses_" + std::to_string(session);
      sql += "INSERT INTO session VALUES('" + id + "',NULL,'/w','T',1,2);";
      for (int message = 0; message < messages; ++message) {
        // The session's id is part of the message's id, and the message's id part of its part's,
        // so the ids stay unique across sessions: ses_1, ses_1_m0, ses_1_m0_p.
        const std::string mid = id + "_m" + std::to_string(message);
        sql += "INSERT INTO message VALUES('" + mid + "','" + id + "'," + std::to_string(message) +
               ",'{\"role\":\"user\"}');";
        sql += "INSERT INTO part VALUES('" + mid + "_p','" + mid +
               "','{\"type\":\"text\",\"text\":\"x\"}');";
      }
    }
    testing::runSql(db, sql);
    return db;
  };
  // With the limit at 40, three sessions of 20 messages and 20 parts hold 120 such rows in all,
  // but one session's share is 40, just at the limit. The single session of 41 messages is over it
  // before its parts are counted.
  struct Case {
    const char* name;
    int sessions;
    int messages;
    bool refused;
  } cases[] = {
      {"more rows in all than one read may hold, spread over sessions", 3, 20, false},
      {"one session holding more than a read may hold", 1, 41, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    const std::string db = database(folder, test.sessions, test.messages);
    int delivered = 0;
    OpenCodeSessionSink sink;
    sink.begin = [](const std::vector<std::string>&) -> KnowledgeStatus { return {}; };
    sink.session = [&](OpenCodeSessionRead&&) -> KnowledgeStatus {
      ++delivered;
      return {};
    };
    KnowledgeResult<bool> streamed = OpenCodeReader::streamSessions(db, limits, sink);
    if (test.refused) {
      ASSERT_FALSE(streamed.ok());
      EXPECT_EQ(streamed.error().code, "opencode_result_too_large");
      // The session that is too large is refused before the sink sees it, so a receiver does not
      // get a part of a session.
      EXPECT_EQ(delivered, 0);
    } else {
      ASSERT_TRUE(streamed.ok()) << streamed.error().code << " " << streamed.error().message;
      EXPECT_TRUE(streamed.value());
      EXPECT_EQ(delivered, test.sessions);
    }
  }
}

// Five messages, of which a, d and e are accepted. The ordinals follow the position among the
// stored rows, so a skipped row leaves a gap: a is 0, d is 3 and e is 4.
TEST(OpenCodeSessionMapping, OrdinalsCountSkippedRowsAndPartMetadataOverrides) {
  // The row of b is not JSON, and that of e has a time that is not a number. The first costs its
  // message; the second does not, as e brings its own timestamp in its data.
  const std::vector<OpenCodeMessageRow> messages = {
      {"a", "1700000000000", R"({"role":"user"})"},
      {"b", "1700000001000", "{not json"},
      {"c", "1700000002000", R"({"role":"user","path":{"cwd":"/w/one"}})"},
      {"d", "1700000003000",
       R"({"role":"assistant","orvanel_message_id":"own","parentID":"c","providerID":"p",)"
       R"("path":{"cwd":"/w/two"}})"},
      {"e", "oops", R"({"role":"assistant","modelID":"m","orvanel_model":"given",)"
                    R"("orvanel_timestamp":"T1","path":{"cwd":""}})"},
  };
  OpenCodePartGroups parts;
  parts["a"] = {{"a", "1", R"({"type":"text","text":"hi"})"}};
  parts["c"] = {{"c", "1", "[1]"}};  // an array is not a part: the message has no block
  // The message d names itself "own" in its data, and its first part offers two more ids. The
  // part's orvanel_id wins over its orvanel_message_id and over the message's own. Both parts name
  // a model, and the later part's is kept.
  parts["d"] = {
      {"d", "1",
       R"({"type":"text","text":"one","metadata":{"orvanel_message_id":"m-meta","orvanel_id":"id-meta",)"
       R"("orvanel_role":"system","orvanel_parent_id":"","orvanel_model":"first"}})"},
      {"d", "2", R"({"type":"reasoning","text":"two","metadata":{"orvanel_model":"second"}})"},
  };
  // A part type without a mapping of its own becomes the block's kind as it stands, so e has a
  // block and is accepted.
  parts["e"] = {{"e", "1", R"({"type":"step-start"})"}};
  // The path and the byte count are handed in, not looked up: no database is opened here, and 77
  // comes back as the consumed bytes.
  KnowledgeResult<ParsedSession> session =
      OpenCodeReader::parseSession(sessionRow(), messages, parts, "/db", 77, {});
  ASSERT_TRUE(session.ok());
  const ParsedSession& s = session.value();
  EXPECT_EQ(s.skippedRecords, 3);  // b, c's part, c without blocks
  // The directory in c is not used, as c is skipped, and the empty one in e does not replace an
  // earlier one. That leaves the one in d, which goes before the "/w/row" of the session row.
  EXPECT_EQ(s.cwd, "/w/two");      // the last accepted message with a non-empty one
  EXPECT_EQ(s.consumedBytes, 77);
  EXPECT_EQ(s.updatedAt, "2023-11-14T22:13:20Z");  // the fraction is dropped
  ASSERT_EQ(s.messages.size(), 3u);
  EXPECT_EQ(s.messages[0].ordinal, 0);
  EXPECT_EQ(s.messages[0].model, "");
  const TranscriptMessage& d = s.messages[1];
  // The rows b and c were skipped but kept their numbers 1 and 2. Numbering the accepted messages
  // afresh would give 1 here.
  EXPECT_EQ(d.ordinal, 3);
  EXPECT_EQ(d.id, "id-meta");
  EXPECT_EQ(d.role, "system");
  EXPECT_EQ(d.parentID, "c");  // an empty override changes nothing
  EXPECT_EQ(d.model, "second");
  EXPECT_EQ(blockSummaries(d.blocks),
            (std::vector<std::string>{"0|text|one||", "1|thinking|two||"}));
  const TranscriptMessage& e = s.messages[2];
  EXPECT_EQ(e.ordinal, 4);
  EXPECT_EQ(e.id, "e");
  EXPECT_EQ(e.model, "given");
  // The given timestamp is taken as it stands, without being read as a time.
  EXPECT_EQ(e.timestamp, "T1");
  EXPECT_EQ(blockSummaries(e.blocks), std::vector<std::string>{"0|step-start|||"});

  // Models from the provider/model pair.
  const std::vector<OpenCodeMessageRow> pairs = {
      {"x", "1", R"({"providerID":"p","modelID":"m"})"},
      {"y", "1", R"({"providerID":"p"})"},
      {"z", "1", R"({"modelID":"m"})"},
  };
  OpenCodePartGroups text;
  // A text part without a text still makes a block, with empty text. Without that block the
  // messages would be skipped, and there would be no model to compare.
  for (const char* id : {"x", "y", "z"}) text[id] = {{id, "1", R"({"type":"text"})"}};
  KnowledgeResult<ParsedSession> models =
      OpenCodeReader::parseSession(sessionRow(""), pairs, text, "/db", 0, {});
  ASSERT_TRUE(models.ok());
  // An empty title falls back to the session's id.
  EXPECT_EQ(models.value().title, "s");
  EXPECT_EQ(models.value().messages[0].model, "p/m");
  EXPECT_EQ(models.value().messages[1].model, "p");
  EXPECT_EQ(models.value().messages[2].model, "m");
  // None of these messages has a role, and a missing role is read as "unknown" and not as an
  // error.
  EXPECT_EQ(models.value().messages[2].role, "unknown");
}

// Maps single parts, without a session around them. The start ordinal is 5, not 0, so the expected
// lines also show that the numbering goes on from the number handed in and rises by one for each
// further block.
TEST(OpenCodeSessionMapping, BlocksOfEachPartType) {
  // A string input is used bare, while objects and null are written as JSON with their keys
  // sorted: {"b":1,"a":2} becomes {"a":2,"b":1}. For a file, mime goes before mediaType. A single
  // list under another key ending in "_blocks" is used like orvanel_blocks, but two such lists
  // cancel each other, and a list with no objects in it counts as absent.
  struct Case {
    std::string part;
    std::vector<std::string> blocks;
  } cases[] = {
      {R"({"type":"text","text":"hi"})", {"5|text|hi||"}},
      {R"({"type":"text"})", {"5|text|||"}},
      {R"({"type":"reasoning","text":"r"})", {"5|thinking|r||"}},
      {R"({"type":"tool","tool":"bash","callID":"k","state":{"input":{"c":"ls"}}})",
       {"5|tool_call|{\"c\":\"ls\"}|bash|k"}},
      {R"({"type":"tool","name":"n","call_id":"k2","state":{"input":"x","output":null}})",
       {"5|tool_call|x|n|k2", "6|tool_result|null|n|k2"}},
      {R"({"type":"tool","tool":"t","state":{"result":{"b":1,"a":2}}})",
       {"5|tool_call||t|", "6|tool_result|{\"a\":2,\"b\":1}|t|"}},
      // An output without an input: a tool's answer written apart from its call.
      {R"({"type":"tool","tool":"t","callID":"k","state":{"status":"completed","output":"done"}})",
       {"5|tool_result|done|t|k"}},
      {R"({"type":"tool","state":"not an object"})", {"5|tool_call|||"}},
      {R"({"type":"tool-invocation","toolInvocation":{"toolCallId":"i","toolName":"w","args":[1],"result":"ok"}})",
       {"5|tool_call|[1]|w|i", "6|tool_result|ok|w|i"}},
      {R"({"type":"tool-invocation"})", {"5|tool_call|||"}},
      {R"({"type":"file","mime":"image/png"})", {"5|image|||"}},
      {R"({"type":"file","mediaType":"image/jpeg"})", {"5|image|||"}},
      {R"({"type":"file","mime":"text/plain","mediaType":"image/png"})", {"5|file|||"}},
      {R"({"type":"patch","content":{"x":1}})", {"5|patch|{\"x\":1}||"}},
      {R"({"type":"patch","text":"","content":"c"})", {"5|patch|c||"}},
      {R"({"text":"untyped"})", {"5|unknown|untyped||"}},
      // Stored blocks in the metadata win over the part's type.
      {R"({"type":"text","text":"t","metadata":{"orvanel_blocks":[{"type":"reasoning","value":"x"},)"
       R"({"type":"function_call","value":{"a":1},"name":"f","call_id":"c","payload":{"p":1}},)"
       R"({"type":"function_call_output","value":3},{"value":"v"}]}})",
       {"5|thinking|x||", "6|tool_call|{\"a\":1}|f|c", "7|tool_result|3||", "8|unknown|v||"}},
      {R"({"type":"text","text":"t","metadata":{"orvanel_blocks":[]}})", {"5|text|t||"}},
      {R"({"type":"text","text":"t","metadata":{"a_blocks":[{"type":"tool_use","value":"u"}]}})",
       {"5|tool_call|u||"}},
      {R"({"type":"text","text":"t","metadata":{"a_blocks":[{"type":"x"}],"b_blocks":[{"type":"y"}]}})",
       {"5|text|t||"}},
      {R"({"type":"text","text":"t","metadata":{"orvanel_blocks":[1],"a_blocks":[{"type":"x"}]}})",
       {"5|x|||"}},
      {R"({"type":"text","text":"t","metadata":{"a_blocks":[1]}})", {"5|text|t||"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    const Json part = Json::parse(c.part);
    const std::vector<CanonicalBlock> blocks = OpenCodeReader::blocksForPart(part, 5);
    EXPECT_EQ(blockSummaries(blocks), c.blocks);
    // Without metadata a block carries the whole part as its payload, so the call and the result
    // of one tool part have the same payload. Stored blocks bring a payload of their own and are
    // checked below.
    if (!part.contains("metadata")) {
      for (const CanonicalBlock& block : blocks) EXPECT_EQ(block.payloadJSON, text(part));
    }
  }
  // The part itself has neither a type nor a text, so these blocks come from the stored list
  // alone. An entry without a payload gets an empty text; it does not fall back to the part.
  const std::vector<CanonicalBlock> stored = OpenCodeReader::blocksForPart(
      Json::parse(R"({"metadata":{"orvanel_blocks":[{"type":"a","payload":{"p":1}},{"type":"b"}]}})"),
      0);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].payloadJSON, R"({"p":1})");
  EXPECT_EQ(stored[1].payloadJSON, "");
}

// A user message of nothing but text the program added itself is context, unless the
// translation's metadata names its role.
TEST(OpenCodeSessionMapping, SyntheticTextAloneIsContext) {
  // One typed part among the synthetic ones keeps the message the user's, and a "synthetic" that
  // is false counts as typed. A role named in the metadata is final, even when it is "user" on a
  // synthetic part.
  struct Case {
    std::vector<std::string> parts;
    std::string role;
  } cases[] = {
      {{R"({"type":"text","text":"env","synthetic":true})"}, "system"},
      {{R"({"type":"text","text":"env","synthetic":true})", R"({"type":"text","text":"typed"})"}, "user"},
      {{R"({"type":"text","text":"env","synthetic":false})"}, "user"},
      {{R"({"type":"text","text":"env","synthetic":true,"metadata":{"orvanel_role":"user"}})"}, "user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts.front());
    OpenCodePartGroups parts;
    // The parts of one case belong to one message and are numbered "0", "1" and so on, in the
    // order they are listed.
    for (std::size_t i = 0; i < c.parts.size(); ++i) parts["a"].push_back({"a", std::to_string(i), c.parts[i]});
    KnowledgeResult<ParsedSession> session = OpenCodeReader::parseSession(
        sessionRow(), {{"a", "1700000000000", R"({"role":"user"})"}}, parts, "/db", 0, {});
    ASSERT_TRUE(session.ok());
    ASSERT_EQ(session.value().messages.size(), 1u);
    EXPECT_EQ(session.value().messages[0].role, c.role);
  }
  // An assistant's synthetic text stays the assistant's.
  OpenCodePartGroups reply;
  reply["b"] = {{"b", "1", R"({"type":"text","text":"note","synthetic":true})"}};
  KnowledgeResult<ParsedSession> session = OpenCodeReader::parseSession(
      sessionRow(), {{"b", "1700000000000", R"({"role":"assistant"})"}}, reply, "/db", 0, {});
  ASSERT_TRUE(session.ok());
  // at() throws if there is no message, which ends the test as a failure where operator[] would
  // read past the end.
  EXPECT_EQ(session.value().messages.at(0).role, "assistant");
}

// The conversions the session mapping rests on. They report no errors: text that is not a number,
// or a field of another type, gives a fixed fallback, so one odd value does not cost the whole
// session.
TEST(OpenCodeSessionMapping, ValueConversions) {
  // The whole text must be one decimal integer that fits in 64 bits. A blank, an exponent or a
  // lone sign gives 0, and so does overflow: 9223372036854775808 is one more than the largest
  // value and becomes 0, not the largest. The smallest value is taken from numeric_limits because
  // C++ reads its literal as a minus before a number that does not fit.
  const std::pair<std::string, std::int64_t> integers[] = {
      {"", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"1.7e12", 0},
      {" 5", 0},
      {"5 ", 0},
      {"-", 0},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& [input, expected] : integers) {
    SCOPED_TRACE(input);
    EXPECT_EQ(OpenCodeReader::int64(input), expected);
  }
  // Zero and negative times give the first day of year 1, which stands for "no time". Since int64
  // gives 0 for unreadable text, an unreadable time ends up here too.
  EXPECT_EQ(OpenCodeReader::iso8601(0), "0001-01-01T00:00:00Z");
  EXPECT_EQ(OpenCodeReader::iso8601(-5), "0001-01-01T00:00:00Z");
  EXPECT_EQ(OpenCodeReader::iso8601(999), "1970-01-01T00:00:00Z");
  // Milliseconds are cut to whole seconds: 1700000000999 becomes 1700000000 seconds. In the same
  // way 999 becomes 0 seconds, which is the epoch and not the text for a missing time.
  EXPECT_EQ(OpenCodeReader::iso8601(1700000000999), "2023-11-14T22:13:20Z");

  const Json values = Json::parse(R"({"s":"x","e":"","i":12,"n":-3,"t":true,"f":false,)"
                                  R"("z":null,"o":{},"a":[1],"d":1.5})");
  // Booleans become "1" and "0". Null, objects and arrays become the empty text, the same as an
  // empty string does.
  const std::pair<std::string, std::string> scalars[] = {
      {"s", "x"}, {"e", ""}, {"i", "12"}, {"n", "-3"}, {"t", "1"}, {"f", "0"},
      {"z", ""},  {"o", ""}, {"a", ""},   {"d", "1.5"},
  };
  for (const auto& [key, expected] : scalars) {
    SCOPED_TRACE(key);
    EXPECT_EQ(OpenCodeReader::scalar(&values.at(key)), expected);
  }
  // The argument is a pointer so that a field that is absent can be passed as null; it then reads
  // as empty.
  EXPECT_EQ(OpenCodeReader::scalar(nullptr), "");
  // Stricter than scalar: just a string that is not empty is taken. The number 12, which scalar
  // turns into "12", gives the fallback here, and so does an empty string.
  EXPECT_EQ(OpenCodeReader::string(&values.at("s"), "f"), "x");
  EXPECT_EQ(OpenCodeReader::string(&values.at("e"), "f"), "f");
  EXPECT_EQ(OpenCodeReader::string(&values.at("i"), "f"), "f");
  EXPECT_EQ(OpenCodeReader::string(nullptr, "f"), "f");
}

// A small document with a parent, two messages and one set of overrides. Its times are numbers in
// some places and digit strings in others, as both forms must read the same.
Json translatedDocument() {
  return Json::parse(R"({
    "info": {"id": "s1", "parentID": "s0", "directory": "/w/t", "title": "Translated",
             "time": {"created": 1700000000000, "updated": "1700000060000"}},
    "messages": [
      {"info": {"id": "m1", "role": "user", "time": {"created": 1700000001000}},
       "parts": [{"id": "p1", "type": "text", "text": "hello"}]},
      {"info": {"id": "m2", "role": "assistant", "time": {"created": "1700000002000"},
                "providerID": "p", "modelID": "m"},
       "parts": [{"id": "p2", "type": "text", "text": "x",
                  "metadata": {"orvanel_id": "orig-2", "orvanel_parent_id": "orig-1",
                               "orvanel_blocks": [{"type": "reasoning", "value": "why"}]}}]}
    ]})");
}

// A translated document goes through the same mapping as database rows, so the metadata overrides,
// the stored blocks and the provider/model pair must work here too.
TEST(OpenCodeTranslated, ReadsADocumentThroughTheSessionMapping) {
  KnowledgeResult<ParsedSession> session =
      OpenCodeReader::parseTranslated(translatedDocument(), OpenCodeReadLimits::standard());
  ASSERT_TRUE(session.ok()) << session.error().message;
  const ParsedSession& s = session.value();
  // There is no database file, so a path is made from the session's id, and the key is built from
  // that path in the usual form.
  EXPECT_EQ(s.key, "opencode:s1:translated://opencode/s1");
  EXPECT_EQ(s.path, "translated://opencode/s1");
  EXPECT_EQ(s.title, "Translated");
  EXPECT_EQ(s.cwd, "/w/t");
  EXPECT_EQ(s.parentSessionID, "s0");
  EXPECT_EQ(s.startedAt, "2023-11-14T22:13:20Z");
  EXPECT_EQ(s.updatedAt, "2023-11-14T22:14:20Z");
  // The size is that of the document as the program writes it, not of the text it was parsed from,
  // whose blanks and line breaks do not count.
  EXPECT_EQ(s.consumedBytes,
            static_cast<std::int64_t>(writeJson(translatedDocument()).value().size()));
  ASSERT_EQ(s.messages.size(), 2u);
  // Numbers and digit strings give the same time.
  EXPECT_EQ(s.messages[0].timestamp, "2023-11-14T22:13:21Z");
  EXPECT_EQ(s.messages[1].timestamp, "2023-11-14T22:13:22Z");
  EXPECT_EQ(s.messages[1].id, "orig-2");
  EXPECT_EQ(s.messages[1].parentID, "orig-1");
  EXPECT_EQ(s.messages[1].model, "p/m");
  // The part says text "x", but the block stored in its metadata takes its place, and its type
  // "reasoning" becomes the kind "thinking".
  EXPECT_EQ(blockSummaries(s.messages[1].blocks), std::vector<std::string>{"0|thinking|why||"});

  // The least a document may hold: an id and an empty list of messages. The times read as missing,
  // and the title falls back to the id.
  KnowledgeResult<ParsedSession> empty = OpenCodeReader::parseTranslated(
      Json::parse(R"({"info":{"id":"s2"},"messages":[]})"), OpenCodeReadLimits::standard());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().messages.empty());
  EXPECT_EQ(empty.value().startedAt, "0001-01-01T00:00:00Z");
  EXPECT_EQ(empty.value().title, "s2");
}

// A translated document is taken whole or refused whole. A message or part without an id refuses
// it all, where the database mapping skips a bad row and counts it.
TEST(OpenCodeTranslated, RefusesIncompleteDocumentsAndOverBudgetOnes) {
  const std::string noMetadata = "Translated OpenCode data has no session metadata";
  // The arguments are rows, total bytes and bytes of one cell. The database size is left at 0,
  // which does not matter here, as no file is read.
  auto limits = [](std::int64_t rows, std::int64_t result, std::int64_t cell) {
    return OpenCodeReadLimits{0, rows, result, cell};
  };
  const OpenCodeReadLimits standard = OpenCodeReadLimits::standard();
  // The limits are judged before the content: a set of zeros, or a negative database size, is
  // refused although the document itself is complete. The last three documents are the same one,
  // refused in turn for its rows, for one cell and for its total bytes.
  struct Case {
    std::string document;
    OpenCodeReadLimits limits;
    std::string code;
    std::string message;
  } cases[] = {
      {R"({"info":{"id":"s"},"messages":[]})", limits(0, 0, 0), "opencode_invalid_limits",
       "OpenCode read limits must be nonnegative"},
      {R"({"info":{"id":"s"},"messages":[]})", {-1, 1, 0, 0}, "opencode_invalid_limits",
       "OpenCode read limits must be nonnegative"},
      {R"({"messages":[]})", standard, "opencode_translation_invalid", noMetadata},
      {R"({"info":{"id":""},"messages":[]})", standard, "opencode_translation_invalid",
       noMetadata},
      {R"({"info":{"id":"s"},"messages":[1]})", standard, "opencode_translation_invalid",
       noMetadata},
      {R"({"info":{"id":"s"}})", standard, "opencode_translation_invalid", noMetadata},
      {R"({"info":{"id":"s"},"messages":[{"info":{"role":"user"}}]})", standard,
       "opencode_translation_invalid", "Translated OpenCode message metadata is incomplete"},
      {R"({"info":{"id":"s"},"messages":[{"info":{"id":"m"},"parts":[{"type":"text"}]}]})",
       standard, "opencode_translation_invalid", "Translated OpenCode part has no identifier"},
      {R"({"info":{"id":"s"},"messages":[{"info":{"id":"m"}}]})", standard,
       "opencode_translation_invalid", "Translated OpenCode data has incomplete messages"},
      {R"({"info":{"id":"s"},"messages":[{"info":{"id":"m"},"parts":[{"id":"p"},1]}]})",
       standard, "opencode_translation_invalid",
       "Translated OpenCode data has incomplete messages"},
      {R"({"info":{"id":"s"},"messages":[{"info":{"id":"m"},"parts":[{"id":"p"}]}]})",
       limits(1, 1000, 1000), "opencode_result_too_large",
       "OpenCode queries exceeded the aggregate row limit"},
      // {"id":"m"} is 10 bytes: a cell limit of 9 refuses it.
      {R"({"info":{"id":"s"},"messages":[{"info":{"id":"m"},"parts":[{"id":"p"}]}]})",
       limits(10, 1000, 9), "opencode_result_too_large",
       "OpenCode queries exceeded the aggregate byte limit"},
      {R"({"info":{"id":"s"},"messages":[{"info":{"id":"m"},"parts":[{"id":"p"}]}]})",
       limits(10, 19, 1000), "opencode_result_too_large",
       "OpenCode queries exceeded the aggregate byte limit"},
  };
  for (const Case& c : cases) {
    // Names the case by its document. Some documents appear more than once with other limits, so
    // the expected message tells those cases apart.
    SCOPED_TRACE(c.document);
    KnowledgeResult<ParsedSession> session =
        OpenCodeReader::parseTranslated(Json::parse(c.document), c.limits);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().code, c.code);
    EXPECT_EQ(session.error().message, c.message);
  }
  // Exactly at the byte limit: {"id":"m"} and {"id":"p"} are 20 bytes; the part's unknown
  // type still yields a block.
  KnowledgeResult<ParsedSession> fits = OpenCodeReader::parseTranslated(
      Json::parse(R"({"info":{"id":"s"},"messages":[{"info":{"id":"m"},"parts":[{"id":"p"}]}]})"),
      limits(2, 20, 10));
  // The same document passes with room for two rows, 20 bytes in all and 10 in one cell, so a
  // limit may be reached but not passed. The message and its part are the two rows; the session's
  // info is not counted.
  ASSERT_TRUE(fits.ok()) << fits.error().message;
  EXPECT_EQ(blockSummaries(fits.value().messages[0].blocks),
            std::vector<std::string>{"0|unknown|||"});
}

}  // namespace
}  // namespace orvanel::knowledge
