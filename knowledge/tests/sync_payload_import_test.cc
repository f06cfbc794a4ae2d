// Applying peers' single-file payloads to a store: the checks that refuse a payload before
// anything is written, the cursor and replays, local copies rebuilt and removed, and the
// records the copies reference.
#include "knowledge/sync/sync_payload_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/sha256.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

// Imported copies are named with the first eight characters of this id, so session "s1" is stored
// as "s1@0f1e2d3c". Changing the prefix means changing the ids expected further down.
const std::string kPeer = "0f1e2d3c-peer-device";

// Builds the smallest session used here: one user message at ordinal 0 holding one text block. The
// text appears both on the message and in its block, and the title follows from the id, so "s1"
// gives "Title s1".
Json textSession(const std::string& id, const std::string& text) {
  return Json{{"id", id},
              {"provider", "claude"},
              {"title", "Title " + id},
              {"cwd", "/w"},
              {"messages", Json::array({Json{{"role", "user"},
                                             {"ordinal", 0},
                                             {"text", text},
                                             {"blocks", Json::array({Json{{"kind", "text"},
                                                                          {"text", text}}})}}})}};
}

// A session whose one block references the record `bytes` through a path of the peer's.
Json recordSession(const std::string& id, const std::string& bytes) {
  // Starting from a text session means the message ends up with two blocks, the plain text first
  // and the record reference second.
  Json session = textSession(id, "with a record");
  // The path and the offset 7 are values of the peer's that the import has to replace, while
  // length and digest describe the real `bytes`. The record itself is not in the session: it has
  // to travel in the payload's external records under the same digest.
  session["messages"][0]["blocks"].push_back(
      Json{{"kind", "text"},
           {"text", ""},
           {"payload", {{"storage", "source_record_v1"},
                        {"source", {{"path", "/peer/chosen.jsonl"},
                                    {"offset", 7},
                                    {"length", static_cast<std::int64_t>(bytes.size())},
                                    {"sha256", sha256(bytes)}}}}}});
  return session;
}

// The digest is taken over the session as passed in, so a session changed afterwards no longer
// matches it. The outer session_id is always "x", unlike the id inside the session, which lets a
// test tell which of the two is stored. Lineage is fixed at parent "p", fork point 2.
Json upsert(std::int64_t revision, const std::string& sourceKey, const Json& session) {
  return Json{{"revision", revision},
              {"operation", "upsert"},
              {"session_id", "x"},
              {"source_key", sourceKey},
              {"session", session},
              {"lineage", {{"parent_session_id", "p"}, {"fork_point_ordinal", 2}}},
              {"content_digest", sha256(writeJson(session).value())}};
}

// A delete names its target by source key alone and carries neither session nor digest.
Json removal(std::int64_t revision, const std::string& sourceKey) {
  return Json{{"revision", revision}, {"operation", "delete"}, {"session_id", "x"},
              {"source_key", sourceKey}};
}

// The base is exclusive and the high watermark inclusive: base 4 with high 7 calls for revisions
// 5, 6 and 7. Nothing is checked here, so that tests can build windows and change lists that don't
// fit together.
Json payload(std::int64_t base, std::int64_t high, Json changes,
             Json records = Json::object(), const std::string& device = kPeer) {
  return Json{{"schema", "orvanel.sync.payload.v1"}, {"source_device_id", device},
              {"base_revision", base},               {"high_watermark", high},
              {"created_at", "2026-01-01T00:00:00Z"}, {"changes", std::move(changes)},
              {"external_records", std::move(records)}};
}

// GoogleTest makes a new fixture for each test, so every test starts with its own folder and
// store. Within one test the store is shared, and rows left by an earlier step are still there for
// the next.
class SyncPayloadImport : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = testing::startRuntime(testing::isolatedEnvironment(folder_), folder_);
    ASSERT_NE(runtime_, nullptr);
  }

  SQLiteDatabase& database() { return runtime_->database(); }

  // Runs the import inside a write transaction, as one unit. The result comes back unexamined, so
  // callers can assert on either the receipt or the error.
  KnowledgeResult<Json> apply(const Json& document) {
    return database().writeTransaction([&] { return applySyncPayload(database(), document); });
  }

  std::int64_t count(const std::string& sql) { return database().integer(sql).value(); }

  // No row and a row holding 0 are different answers: nullopt means the peer has no cursor
  // recorded at all.
  std::optional<std::int64_t> cursor() {
    KnowledgeResult<std::vector<SQLiteRow>> rows = database().query(
        "SELECT last_revision FROM sync_cursors WHERE peer_device_id=?", {SQLiteValue::text(kPeer)});
    if (rows.value().empty()) return std::nullopt;
    return rows.value().front().int64("last_revision");
  }

  // Returns void because ASSERT_TRUE can only be used in a function that does. A failure ends this
  // helper but not the test that called it. The values are positional and depend on the column
  // order of sync_cursors.
  void setCursor(std::int64_t revision) {
    ASSERT_TRUE(database()
                    .execute("INSERT OR REPLACE INTO sync_cursors VALUES(?,?,'2026-01-01T00:00:00Z')",
                             {SQLiteValue::text(kPeer), SQLiteValue::integer(revision)})
                    .ok());
  }

  std::string ownDevice() { return database().metadata("device_id").value().value_or(""); }

  std::string recordFolder() const { return folder_ / "k/source-records"; }

  // Declared before the runtime so that it is destroyed after it: members go in reverse order, and
  // the runtime works on files in this folder.
  testing::TempFolder folder_;
  std::unique_ptr<KnowledgeRuntime> runtime_;
};

// Each case pairs a starting cursor with a document and pins the exact code and message. Where a
// document breaks more than one rule, the expected message also fixes which check comes first.
TEST_F(SyncPayloadImport, RefusesAPayloadBeforeWritingAnything) {
  const std::string contract = "The sync payload contract is invalid";
  const std::string badRevision = "A sync change has an invalid revision";
  const std::string sequence =
      "Sync changes must contain every revision after the prior cursor through the advertised "
      "high watermark";
  const std::string malformed = "A sync change is malformed";
  const Json good = upsert(1, "k1", textSession("s1", "hello"));
  // The copy keeps the digest computed for the original title, so changing the title is enough to
  // break the match.
  Json tampered = good;
  tampered["session"]["title"] = "Changed";
  // The digest covers only the session, so it still matches here and the operation name is the
  // sole thing wrong.
  Json capitals = good;
  capitals["operation"] = "UPSERT";
  // Revisions 1 to 1001 are complete and in order, leaving the count as the only reason to refuse.
  // The replay test below covers the accepted side of the limit with exactly 1000.
  Json tooMany = Json::array();
  for (int i = 1; i <= 1001; ++i) tooMany.push_back(removal(i, "k"));
  Json noDevice = payload(0, 1, Json::array({good}));
  noDevice.erase("source_device_id");
  Json otherSchema = payload(0, 1, Json::array({good}));
  otherSchema["schema"] = "orvanel.sync.payload.v2";
  Json stringBase = payload(0, 1, Json::array({good}));
  stringBase["base_revision"] = "0";
  Json notObjects = payload(0, 1, Json::array({1}));
  // The first change is valid by itself and only the second has a wrong digest. Keeping the first
  // would leave one session row, which the zero counts in the loop would catch.
  Json secondBroken = payload(0, 2, Json::array({good, upsert(2, "k2", textSession("s2", "b"))}));
  secondBroken["changes"][1]["content_digest"] = std::string(64, '0');

  struct Case {
    std::string name;
    std::optional<std::int64_t> cursor;
    Json document;
    std::string code;
    std::string message;
  };
  // Some cases pin the order of checks. A high watermark of -1 is also below base 0, yet the
  // contract message is expected. Revision 2 under high watermark 1 is a bad revision, not a bad
  // sequence. Revisions 1 and 1 under high watermark 2 have the right count but leave 2 out, so
  // comparing counts would not be enough.
  const std::vector<Case> cases = {
      {"another schema", std::nullopt, otherSchema, "invalid_sync_payload", contract},
      {"no source device", std::nullopt, noDevice, "invalid_sync_payload", contract},
      {"an empty source device", std::nullopt, payload(0, 1, Json::array({good}), {}, ""),
       "invalid_sync_payload", contract},
      {"a base revision as text", std::nullopt, stringBase, "invalid_sync_payload", contract},
      {"a negative high watermark", std::nullopt, payload(0, -1, Json::array()),
       "invalid_sync_payload", contract},
      {"changes that are not objects", std::nullopt, notObjects, "invalid_sync_payload", contract},
      {"this store's own device", std::nullopt,
       payload(0, 1, Json::array({good}), {}, "OWN"), "self_sync_rejected",
       "A device cannot import its own sync bundle"},
      {"high watermark below the base", std::nullopt, payload(3, 2, Json::array()),
       "invalid_sync_payload", "Sync high watermark precedes its base revision"},
      {"1001 changes", std::nullopt, payload(0, 1001, tooMany), "invalid_sync_payload",
       "Sync payload exceeds the 1000-change limit"},
      {"a new device not starting at 0", std::nullopt, payload(5, 6, Json::array({removal(6, "k")})),
       "sync_base_mismatch", "Sync bundle starts at revision 5, but this peer is at revision 0"},
      {"a gap behind the cursor", 10, payload(8, 12, Json::array()), "sync_base_mismatch",
       "Sync bundle starts at revision 8, but this peer is at revision 10"},
      {"a repeated revision", std::nullopt,
       payload(0, 2, Json::array({removal(1, "a"), removal(1, "b")})), "invalid_sync_sequence",
       sequence},
      {"revision 0", std::nullopt, payload(0, 1, Json::array({removal(0, "a")})),
       "invalid_sync_change", badRevision},
      {"a revision past the high watermark", std::nullopt,
       payload(0, 1, Json::array({removal(2, "a")})), "invalid_sync_change", badRevision},
      {"a revision as text", std::nullopt,
       payload(0, 1, Json::array({Json{{"revision", "1"}, {"operation", "delete"},
                                       {"source_key", "a"}}})),
       "invalid_sync_change", badRevision},
      {"no changes up to the high watermark", std::nullopt, payload(0, 3, Json::array()),
       "invalid_sync_sequence", sequence},
      {"no source key", std::nullopt,
       payload(0, 1, Json::array({Json{{"revision", 1}, {"operation", "delete"}}})),
       "invalid_sync_change", malformed},
      {"an upsert without a session", std::nullopt,
       payload(0, 1, Json::array({Json{{"revision", 1}, {"operation", "upsert"},
                                       {"source_key", "a"}, {"content_digest", "x"}}})),
       "invalid_sync_change", malformed},
      {"an altered session", std::nullopt, payload(0, 1, Json::array({tampered})),
       "sync_digest_mismatch", "A synced session failed integrity verification"},
      {"an altered second session", std::nullopt, secondBroken, "sync_digest_mismatch",
       "A synced session failed integrity verification"},
      {"an operation in capitals", std::nullopt, payload(0, 1, Json::array({capitals})),
       "invalid_sync_operation", "A sync change has an unsupported operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the cursors makes each case independent of the one before, so nullopt really means
    // a peer without a row.
    ASSERT_TRUE(database().execute("DELETE FROM sync_cursors").ok());
    if (c.cursor) setCursor(*c.cursor);
    Json document = c.document;
    // "OWN" is a marker for the store's own device id, which exists only once the runtime has
    // started and so can't be written in the table. The swap is made on a copy because the cases
    // are const.
    if (document["source_device_id"] == "OWN") document["source_device_id"] = ownDevice();
    KnowledgeResult<Json> applied = apply(document);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().code, c.code);
    EXPECT_EQ(applied.error().message, c.message);
    // The zero holds for the whole loop because no case may write: a session left by one would
    // fail this count in the cases after it too.
    EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM messages_fts"), 0);
    // A peer that had no cursor row must still have none, and one that had 10 must still have 10.
    EXPECT_EQ(cursor(), c.cursor);
  }
}

// A payload whose high watermark is at or below the cursor is a replay: it succeeds, changes
// nothing and says so in its receipt. Anything above the cursor has to start exactly at it.
TEST_F(SyncPayloadImport, MovesTheCursorOnceAndRecognisesReplays) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> cursor;
    Json document;
    Json receipt;  // without "source_device_id"
    std::optional<std::int64_t> cursorAfter;
  };
  // With the cursor at 10, a window from 8 to 10 is accepted as a replay, while 8 to 12 is refused
  // in the test above. With the cursor at 3, a window up to 2 reports its own high watermark, 2,
  // and leaves the cursor at 3. The deletes name keys this store never imported, so "deleted"
  // stays 0 even when the cursor moves.
  const std::vector<Case> cases = {
      {"a new device's empty window", std::nullopt, payload(0, 0, Json::array()),
       {{"previous_revision", 0}, {"high_watermark", 0}, {"imported", 0}, {"deleted", 0},
        {"replay", true}},
       std::nullopt},
      {"a window the cursor already covers", 10, payload(8, 10, Json::array({removal(9, "x")})),
       {{"previous_revision", 10}, {"high_watermark", 10}, {"imported", 0}, {"deleted", 0},
        {"replay", true}},
       10},
      {"a replay is not even looked at", 3, payload(0, 2, Json::array({Json{{"revision", "bad"}, {"operation", "x"}}})),
       {{"previous_revision", 3}, {"high_watermark", 2}, {"imported", 0}, {"deleted", 0},
        {"replay", true}},
       3},
      {"changes out of order continue the cursor", 4,
       payload(4, 7, Json::array({removal(7, "c"), removal(5, "a"), removal(6, "b")})),
       {{"previous_revision", 4}, {"high_watermark", 7}, {"imported", 0}, {"deleted", 0},
        {"replay", false}},
       7},
      {"revisions as whole reals", std::nullopt,
       payload(0, 1, Json::array({Json{{"revision", 1.0}, {"operation", "delete"},
                                       {"source_key", "a"}}})),
       {{"previous_revision", 0}, {"high_watermark", 1}, {"imported", 0}, {"deleted", 0},
        {"replay", false}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(database().execute("DELETE FROM sync_cursors").ok());
    if (c.cursor) setCursor(*c.cursor);
    KnowledgeResult<Json> applied = apply(c.document);
    ASSERT_TRUE(applied.ok()) << applied.error().message;
    Json expected = c.receipt;
    // Added here because it is the same for every case. The comparison is of whole objects, so an
    // extra or missing receipt field fails too.
    expected["source_device_id"] = kPeer;
    EXPECT_EQ(applied.value(), expected);
    EXPECT_EQ(cursor(), c.cursorAfter);
  }

  // A thousand changes pass the count check.
  ASSERT_TRUE(database().execute("DELETE FROM sync_cursors").ok());
  // Starting again from revision 0 works only because the cursor was just deleted; with the last
  // case's cursor of 1 still there, base 0 would not match.
  Json thousand = Json::array();
  for (int i = 1; i <= 1000; ++i) thousand.push_back(removal(i, "k" + std::to_string(i)));
  KnowledgeResult<Json> applied = apply(payload(0, 1000, thousand));
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  EXPECT_EQ(cursor(), 1000);
}

// Three payloads build on each other, with windows 0 to 1, 1 to 4 and 4 to 5. Each base is the
// cursor the previous one left, so a change to one window shifts those after it.
TEST_F(SyncPayloadImport, KeepsOneLocalCopyPerOriginUntilItIsDeleted) {
  KnowledgeResult<Json> first = apply(payload(0, 1, Json::array({upsert(1, "k1", textSession("s1", "zebrafish"))})));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.value()["imported"], 1);
  // The local key is derived from the peer id and the peer's source key, so it can be computed
  // here without reading it back. The same key is used at the end to show that the copy is gone.
  const std::string key = importedSessionKey(kPeer, "k1");
  KnowledgeResult<std::vector<SQLiteRow>> row = database().query(
      "SELECT s.provider, s.session_id, s.path, s.cwd, s.title, s.message_count, s.block_count, "
      "l.parent_session_id, l.fork_point_ordinal, o.origin_session_key, o.origin_session_id "
      "FROM sessions s JOIN session_lineage l USING (session_key) "
      "JOIN session_origins o USING (session_key) WHERE s.session_key=?",
      {SQLiteValue::text(key)});
  ASSERT_EQ(row.value().size(), 1u);
  const SQLiteRow& copy = row.value().front();
  EXPECT_EQ(copy.string("provider"), "claude");
  // The stored id takes "s1" from the session document, not the "x" of the surrounding change, and
  // adds the start of the peer id.
  EXPECT_EQ(copy.string("session_id"), "s1@0f1e2d3c");
  EXPECT_EQ(copy.string("path"), "");
  EXPECT_EQ(copy.string("cwd"), "/w");
  EXPECT_EQ(copy.string("title"), "Title s1");
  EXPECT_EQ(copy.int64("message_count"), 1);
  EXPECT_EQ(copy.int64("block_count"), 1);
  EXPECT_EQ(copy.string("parent_session_id"), "p");
  EXPECT_EQ(copy.int64("fork_point_ordinal"), 2);
  EXPECT_EQ(copy.string("origin_session_key"), "k1");
  EXPECT_EQ(copy.string("origin_session_id"), "s1");
  // Applying a peer's upsert adds nothing to this store's own change log.
  EXPECT_EQ(count("SELECT count(*) FROM change_log"), 0);

  // The same origin again: the copy keeps its key and is rebuilt; an origin never seen is
  // a delete of nothing; a document without id and title is named after "session".
  Json bare = textSession("ignored", "bare");
  // Both fields go before upsert() computes the digest, so the shortened document still passes the
  // integrity check.
  bare.erase("id");
  bare.erase("title");
  KnowledgeResult<Json> second = apply(payload(
      1, 4,
      Json::array({upsert(2, "k1", textSession("s1", "narwhal")), removal(3, "never"),
                   upsert(4, "k2", bare)})));
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(second.value()["imported"], 2);
  // Revision 3 deletes an origin that has no copy. It still fills its place in the sequence, but
  // the count covers only copies actually removed.
  EXPECT_EQ(second.value()["deleted"], 0);
  // The old word has to leave the search index as well as the session. Rebuilding the copy without
  // removing its old index rows would still find "zebrafish".
  EXPECT_EQ(count("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'zebrafish'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'narwhal'"), 1);
  // Two upserts were applied, but "k1" was already here, so only "k2" adds a row to the existing
  // one.
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 2);
  EXPECT_EQ(database().scalar("SELECT title FROM sessions WHERE session_id='session@0f1e2d3c'").value(),
            std::optional<std::string>("session"));

  KnowledgeResult<Json> third = apply(payload(4, 5, Json::array({removal(5, "k1")})));
  ASSERT_TRUE(third.ok()) << third.error().message;
  EXPECT_EQ(third.value()["deleted"], 1);
  // The tables here are checked by session key. The full-text table is checked separately below,
  // by searching for the word the copy contained.
  for (const char* table : {"sessions", "messages", "blocks", "session_lineage", "session_origins",
                            "message_fts_rows"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table + " WHERE session_key='" + key + "'"), 0);
  }
  EXPECT_EQ(count("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'narwhal'"), 0);
}

// The payload maps each digest to the record's bytes in base64, and the import stores them once in
// a file named after the digest. The refused cases at the end run against the two sessions and the
// cursor of 3 left by the earlier steps.
TEST_F(SyncPayloadImport, WritesTheRecordsOnceAndPointsEveryReferenceAtThem) {
  const std::string bytes = "{\"type\":\"user\",\"big\":\"xxxx\"}";
  const std::string digest = sha256(bytes);
  const Json records{{digest, base64Encode(bytes)}};
  const std::string blob = recordFolder() + "/" + digest + ".jsonl";

  // Deletes alone write no record file, whatever the payload carries.
  ASSERT_TRUE(apply(payload(0, 1, Json::array({removal(1, "a")}), records)).ok());
  EXPECT_FALSE(std::filesystem::exists(blob));

  // Two upserts share the record; neither keeps the peer's path.
  KnowledgeResult<Json> applied = apply(payload(
      1, 3,
      Json::array({upsert(2, "k1", recordSession("s1", bytes)),
                   upsert(3, "k2", recordSession("s2", bytes))}),
      records));
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  EXPECT_EQ(testing::readFile(blob), bytes);
  // The file must be readable and writable by its owner and nobody else. The mask drops any bits
  // outside the permission set before comparing.
  EXPECT_EQ(std::filesystem::status(blob).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The filter skips the plain text blocks. Each session has one block with a reference, so two
  // sessions give two rows.
  KnowledgeResult<std::vector<SQLiteRow>> payloads = database().query(
      "SELECT payload_json FROM blocks WHERE payload_json LIKE '%source_record_v1%'");
  ASSERT_EQ(payloads.value().size(), 2u);
  for (const SQLiteRow& row : payloads.value()) {
    const Json source = parseJsonDocument(row.string("payload_json")).value()["source"];
    EXPECT_EQ(source["path"], blob);
    // The peer's offset was 7, a position in its own file. The local file holds just this record,
    // so the reference has to start at 0.
    EXPECT_EQ(source["offset"], 0);
  }

  struct Case {
    std::string name;
    Json changes;
    Json records;
    std::string code;
  };
  // Its digest differs from the one key in `records`, so the map is present but doesn't cover this
  // session.
  Json unshippedSecond = recordSession("s4", "another record");
  const std::vector<Case> cases = {
      {"a reference without its record", Json::array({upsert(4, "k3", recordSession("s3", bytes))}),
       Json::object(), "sync_blob_missing"},
      {"a later upsert's reference outside the map",
       Json::array({upsert(4, "k3", recordSession("s3", bytes)), upsert(5, "k4", unshippedSecond)}),
       records, "sync_blob_missing"},
      {"a record that is not what its digest says",
       Json::array({upsert(4, "k3", recordSession("s3", bytes))}),
       Json{{digest, base64Encode("other bytes")}}, "sync_blob_digest_mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Revisions 1 to 3 are already applied, so one change gives a high watermark of 4 and two give
    // 5. The window is therefore valid and the record is the only reason to refuse.
    const std::int64_t high = 3 + static_cast<std::int64_t>(c.changes.size());
    KnowledgeResult<Json> refused = apply(payload(3, high, c.changes, c.records));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code);
    // The cursor staying at 3 is also what lets the next case use base 3 again.
    EXPECT_EQ(cursor(), 3);
    // In the second case the upsert of "s3" has its record and only "s4" lacks one. A count of 3
    // would mean the first had been kept although the payload was refused.
    EXPECT_EQ(count("SELECT count(*) FROM sessions"), 2);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
