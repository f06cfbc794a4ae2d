// The read of an OpenCode database from the rows its log names: whatever rows change, it
// gives what a read of every row gives (the same digests, the same sessions mapped alike),
// and the stored rows it brings up to date equal those a read of every row keeps.
#include "knowledge/opencode/opencode_logged_read.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "knowledge/store/knowledge_schema.h"
#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

// rowid -> the row's values, for each of the three tables, read on a plain connection.
using TableRows = std::map<std::int64_t, std::string>;

TableRows tableRows(const std::string& database, const std::string& table) {
  TableRows rows;
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open(database.c_str(), &connection), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  const std::string sql = "SELECT * , rowid FROM " + table;
  EXPECT_EQ(sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(statement);
    std::string values;
    for (int column = 0; column + 1 < columns; ++column) {
      const unsigned char* text = sqlite3_column_text(statement, column);
      values += std::to_string(sqlite3_column_type(statement, column)) + ":" +
                (text ? reinterpret_cast<const char*>(text) : "") + "|";
    }
    rows[sqlite3_column_int64(statement, columns - 1)] = values;
  }
  sqlite3_finalize(statement);
  sqlite3_close(connection);
  return rows;
}

// The row ids that differ between two readings of a table: removed or changed ones in
// `before`, added or changed ones in `after`, as the log would name them.
void namedBetween(const TableRows& then, const TableRows& now, std::vector<std::int64_t>& named) {
  for (const auto& [rowid, row] : then) {
    auto current = now.find(rowid);
    if (current == now.end() || current->second != row) named.push_back(rowid);
  }
  for (const auto& [rowid, row] : now) {
    if (!then.contains(rowid)) named.push_back(rowid);
  }
}

const char* const kTables[] = {"session", "message", "part"};

// What a session read gives, in a form that compares mapped sessions by what they hold.
std::string describe(const OpenCodeSessionRead& read) {
  std::string text = read.key + " " + read.digest;
  if (!read.session) return text + " (kept)";
  text += " title=" + read.session->title + " cwd=" + read.session->cwd +
          " messages=" + std::to_string(read.session->messages.size());
  for (const TranscriptMessage& message : read.session->messages) {
    text +=
        " [" + message.role + " " + std::to_string(message.ordinal) + " " + message.text() + "]";
  }
  return text;
}


// What the stored collection holds after a logged read is applied to `known`: the same
// sessions as a read of every row, those that read maps (a digest unlike the known one)
// mapped alike, no other session mapped, and exactly the vanished ones removed.
void expectSameAsFullRead(const OpenCodeLoggedRead& logged,
                          const std::vector<OpenCodeSessionRead>& full,
                          const OpenCodeSessionDigests& known) {
  std::map<std::string, const OpenCodeSessionRead*> fullByKey;
  for (const OpenCodeSessionRead& read : full) fullByKey[read.key] = &read;
  std::map<std::string, const OpenCodeSessionRead*> loggedByKey;
  for (const OpenCodeSessionRead& read : logged.sessions) {
    loggedByKey[read.key] = &read;
    auto expected = fullByKey.find(read.key);
    ASSERT_NE(expected, fullByKey.end()) << read.key;
    EXPECT_EQ(read.digest, expected->second->digest) << read.key;
    if (read.session) {
      EXPECT_EQ(describe(read), describe(*expected->second));
    }
  }
  for (const OpenCodeSessionRead& read : full) {
    auto stored = known.find(read.key);
    if (stored != known.end() && stored->second == read.digest) continue;
    auto found = loggedByKey.find(read.key);
    ASSERT_NE(found, loggedByKey.end()) << "changed but not read: " << read.key;
    EXPECT_TRUE(found->second->session.has_value()) << read.key;
  }
  std::vector<std::string> vanished;
  for (const auto& [key, digest] : known) {
    if (!fullByKey.contains(key)) vanished.push_back(key);
  }
  std::vector<std::string> removed = logged.removedKeys;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, vanished);
}

std::vector<SourceRow> sorted(std::vector<SourceRow> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const SourceRow& a, const SourceRow& b) { return a.rowid < b.rowid; });
  return rows;
}

// An OpenCode database with a few sessions (an aborted turn, a deleted session's message
// and an orphan part among them), its rows kept in a knowledge store as a read of every row
// keeps them, and the digests that read gave.
struct LoggedReadFixture {
  void setUp() {
    testing::runSql(
        db(),
        "CREATE TABLE session (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT, "
        "title TEXT, time_created INTEGER, time_updated INTEGER);"
        "CREATE TABLE message (id TEXT, session_id TEXT, time_created INTEGER, data TEXT);"
        "CREATE TABLE part (id TEXT, message_id TEXT, data TEXT);"
        "INSERT INTO session VALUES('s1',NULL,'/w/one','First',1000,2000),"
        "('s2','s1','/w/two','Second',3000,4000);"
        "INSERT INTO message VALUES('m1','s1',10,'{\"role\":\"user\"}'),"
        "('m2','s1',20,'{\"role\":\"assistant\",\"modelID\":\"x\"}'),"
        "('m3','s2',5,'{\"role\":\"user\"}'),"
        "('m4','s1',30,'{\"role\":\"assistant\"}'),"  // an aborted turn
        "('m9','gone',1,'{\"role\":\"user\"}');"      // a deleted session's
        "INSERT INTO part VALUES('p1','m1','{\"type\":\"text\",\"text\":\"first question\"}'),"
        "('p2','m2','{\"type\":\"text\",\"text\":\"' || printf('%.6000c', 'a') || '\"}'),"
        "('p3','m3','{\"type\":\"text\",\"text\":\"child question\"}'),"
        "('p9','mx','{\"type\":\"text\",\"text\":\"orphan\"}');");
    KnowledgeResult<SQLiteDatabase> opened =
        SQLiteDatabase::open(folder_ / "k.sqlite3", testing::machineClock());
    ASSERT_TRUE(opened.ok());
    store_ = std::make_unique<SQLiteDatabase>(std::move(opened).value());
    ASSERT_TRUE(KnowledgeSchema(*store_).migrate().ok());
    // A first read for the digests, then one that digests every row to keep them.
    KnowledgeResult<std::vector<OpenCodeSessionRead>> first =
        OpenCodeReader::parseChanged(db(), OpenCodeReadLimits::standard(), {});
    ASSERT_TRUE(first.ok());
    for (const OpenCodeSessionRead& read : first.value()) known_[read.key] = read.digest;
    std::optional<OpenCodeScanRows> scan;
    ASSERT_TRUE(OpenCodeReader::parseChanged(db(), OpenCodeReadLimits::standard(), known_, {},
                                             nullptr, &scan)
                    .ok());
    ASSERT_TRUE(scan.has_value());
    ASSERT_TRUE(rows().replace(db(), scan->rows, "position").ok());
  }

  std::string db() const { return folder_ / "oc.db"; }
  CollectionSourceRows rows() { return CollectionSourceRows(*store_); }
  // The stored digests as a logged read looks them up.
  OpenCodeDigestLookup lookup() {
    return [this](const std::vector<std::string>& keys) -> KnowledgeResult<OpenCodeSessionDigests> {
      OpenCodeSessionDigests found;
      for (const std::string& key : keys) {
        if (auto digest = known_.find(key); digest != known_.end()) found.insert(*digest);
      }
      return found;
    };
  }

  std::map<std::string, TableRows> snapshot() {
    std::map<std::string, TableRows> tables;
    for (const char* table : kTables) tables[table] = tableRows(db(), table);
    return tables;
  }

  // Runs `sql`, then checks the read from named rows against a read of every row, with
  // the rows named exactly (only those that changed) and generously (every row), and
  // brings the stored rows and digests up to date.
  void step(const std::string& sql) {
    const std::map<std::string, TableRows> then = snapshot();
    testing::runSql(db(), sql);
    const std::map<std::string, TableRows> now = snapshot();
    OpenCodeNamedRows exact;
    namedBetween(then.at("session"), now.at("session"), exact.sessions);
    namedBetween(then.at("message"), now.at("message"), exact.messages);
    namedBetween(then.at("part"), now.at("part"), exact.parts);
    OpenCodeNamedRows every;
    for (auto [table, into] :
         {std::pair{"session", &every.sessions}, std::pair{"message", &every.messages},
          std::pair{"part", &every.parts}}) {
      for (const auto& [rowid, row] : then.at(table)) into->push_back(rowid);
      for (const auto& [rowid, row] : now.at(table)) into->push_back(rowid);
    }

    std::optional<OpenCodeScanRows> scan;
    KnowledgeResult<std::vector<OpenCodeSessionRead>> full = OpenCodeReader::parseChanged(
        db(), OpenCodeReadLimits::standard(), known_, {}, nullptr, &scan);
    ASSERT_TRUE(full.ok()) << full.error().message;
    ASSERT_TRUE(scan.has_value());

    std::optional<OpenCodeLoggedRead> kept;
    for (const OpenCodeNamedRows* named : {&every, &exact}) {
      SCOPED_TRACE(named == &exact ? "the changed rows named" : "every row named");
      CollectionSourceRows stored = rows();
      KnowledgeResult<std::optional<OpenCodeLoggedRead>> logged = OpenCodeReader::parseLogged(
          db(), OpenCodeReadLimits::standard(), lookup(), *named, stored);
      ASSERT_TRUE(logged.ok()) << logged.error().message;
      ASSERT_TRUE(logged.value().has_value());
      expectSameAsFullRead(*logged.value(), full.value(), known_);
      kept = std::move(logged.value());
    }

    // The stored rows brought up to date equal those a read of every row keeps.
    ASSERT_TRUE(rows().update(db(), kept->removed, kept->written, "next").ok());
    EXPECT_EQ(storedRows(SourceRowKind::kMessage), sorted(scan->rows.messages));
    EXPECT_EQ(storedRows(SourceRowKind::kPart), sorted(scan->rows.parts));
    EXPECT_EQ(storedRows(SourceRowKind::kSession), sorted(scan->rows.sessions));
    known_.clear();
    for (const OpenCodeSessionRead& read : full.value()) known_[read.key] = read.digest;
  }

  std::vector<SourceRow> storedRows(SourceRowKind kind) {
    KnowledgeResult<std::vector<SQLiteRow>> ids =
        store_->query("SELECT row_id FROM collection_source_rows WHERE kind=?",
                      {SQLiteValue::integer(static_cast<std::int64_t>(kind))});
    std::vector<std::int64_t> rowids;
    for (const SQLiteRow& row : ids.value()) rowids.push_back(row.int64("row_id"));
    return sorted(rows().byRowids(db(), kind, rowids).value());
  }

  TempFolder folder_;
  std::unique_ptr<SQLiteDatabase> store_;
  OpenCodeSessionDigests known_;
};

TEST(OpenCodeLoggedRead, GivesWhatAReadOfEveryRowGivesWhateverChanges) {
  const struct {
    const char* name;
    std::vector<std::string> steps;
  } kCases[] = {
      {"nothing", {"SELECT 1"}},
      {"a new session with a message and a part",
       {"INSERT INTO session VALUES('s3',NULL,'/w/3','Third',5000,5000);"
        "INSERT INTO message VALUES('m5','s3',1,'{\"role\":\"user\"}');"
        "INSERT INTO part VALUES('p5','m5','{\"type\":\"text\",\"text\":\"new\"}');"}},
      {"a part appended and one rewritten",
       {"INSERT INTO part VALUES('p6','m1','{\"type\":\"text\",\"text\":\"more\"}');",
        "UPDATE part SET data='{\"type\":\"text\",\"text\":\"' || printf('%.6000c', 'b') || '\"}' "
        "WHERE id='p2';"}},
      {"a message's data and a session's title",
       {"UPDATE message SET data='{\"role\":\"user\",\"x\":1}' WHERE id='m1'",
        "UPDATE session SET title='Renamed' WHERE id='s2'"}},
      {"parts and messages removed",
       {"DELETE FROM part WHERE id='p3'", "DELETE FROM message WHERE id='m2'"}},
      {"a session removed, its rows left behind", {"DELETE FROM session WHERE id='s1'"}},
      {"a session removed with all its rows",
       {"DELETE FROM part WHERE message_id='m3'; DELETE FROM message WHERE session_id='s2';"
        "DELETE FROM session WHERE id='s2'"}},
      {"a session's id changed", {"UPDATE session SET id='s9' WHERE id='s2'"}},
      {"a message moved to another session", {"UPDATE message SET session_id='s2' WHERE id='m2'"}},
      {"a part moved to another message", {"UPDATE part SET message_id='m3' WHERE id='p1'"}},
      {"a message arriving before its session",
       {"INSERT INTO message VALUES('m7','s7',1,'{\"role\":\"user\"}');"
        "INSERT INTO part VALUES('p7','m7','{\"type\":\"text\",\"text\":\"early\"}');",
        "INSERT INTO session VALUES('s7',NULL,'/w/7','',7000,7000);"}},
      {"a part arriving before its message",
       {"INSERT INTO part VALUES('p8','m8','{\"type\":\"text\",\"text\":\"ahead\"}');",
        "INSERT INTO message VALUES('m8','s2',9,'{\"role\":\"assistant\"}');"}},
      {"the orphan's message and the gone session appearing",
       {"INSERT INTO message VALUES('mx','s1',40,'{\"role\":\"user\"}');",
        "INSERT INTO session VALUES('gone',NULL,'/w/g','Back',1,1);"}},
      {"an aborted turn completed",
       {"INSERT INTO part VALUES('p4','m4','{\"type\":\"text\",\"text\":\"late\"}');"}},
      {"a row removed and its row id reused",
       {"DELETE FROM part WHERE id='p1'; INSERT INTO part(rowid,id,message_id,data) "
        "SELECT 1,'p1b','m3','{\"type\":\"text\",\"text\":\"reused\"}';"}},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    LoggedReadFixture fixture;
    fixture.setUp();
    if (::testing::Test::HasFatalFailure()) return;
    for (const std::string& sql : testCase.steps) {
      SCOPED_TRACE(sql);
      fixture.step(sql);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(OpenCodeLoggedRead, StandsAsideWhereItCannotStandInForAReadOfEveryRow) {
  const struct {
    const char* name;
    const char* sql;
  } kCases[] = {
      {"a message time that is not an integer",
       "UPDATE message SET time_created='soon' WHERE id='m1'"},
      {"a message id that is no longer unique", "INSERT INTO message VALUES('m3','s1',50,'{}')"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    LoggedReadFixture fixture;
    fixture.setUp();
    if (::testing::Test::HasFatalFailure()) return;
    const std::map<std::string, TableRows> then = fixture.snapshot();
    testing::runSql(fixture.db(), testCase.sql);
    const std::map<std::string, TableRows> now = fixture.snapshot();
    OpenCodeNamedRows named;
    {
      namedBetween(then.at("session"), now.at("session"), named.sessions);
      namedBetween(then.at("message"), now.at("message"), named.messages);
      namedBetween(then.at("part"), now.at("part"), named.parts);
    }
    CollectionSourceRows stored = fixture.rows();
    KnowledgeResult<std::optional<OpenCodeLoggedRead>> logged = OpenCodeReader::parseLogged(
        fixture.db(), OpenCodeReadLimits::standard(), fixture.lookup(), named, stored);
    ASSERT_TRUE(logged.ok()) << logged.error().message;
    EXPECT_FALSE(logged.value().has_value());
  }
}

}  // namespace
}  // namespace orvanel::knowledge
