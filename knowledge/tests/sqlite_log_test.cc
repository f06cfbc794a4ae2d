// The log reader on real write-ahead-log databases: a writer keeps the log open while
// tables shaped like OpenCode's change, and every answer is checked against the rows read
// through SQL before and after (no row that changed may be missing from the answer); the
// cases that must be refused; positions and their JSON form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "base/simulated_clock.h"
#include "base/unique_fd.h"
#include "knowledge/opencode/sqlite_log/log_frames.h"
#include "knowledge/opencode/sqlite_log/read_log_position.h"
#include "knowledge/opencode/sqlite_log/table_changes.h"
#include "knowledge/opencode/sqlite_log/table_leaves.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge::sqlite_log {
namespace {

using testing::readFile;
using testing::runSql;
using testing::TempFolder;
using testing::writeFile;

// A time long after any file in the test was written: the main file counts as settled.
constexpr std::int64_t kLongAfter = std::numeric_limits<std::int64_t>::max() / 2;

// The order matters: roots() returns root pages in this order, and the checks pair kTables[t] with
// roots[t].
const std::vector<std::string> kTables{"session", "message", "part"};

// rowid -> the row's columns, each as its type and bytes.
using TableRows = std::map<std::int64_t, std::string>;
using DatabaseRows = std::map<std::string, TableRows>;

// Letter i is 'a' + (i * 7 + seed) % 26, so seed 0 gives a, h, o, v, c and so on, and all 26
// letters come up before the text repeats. The text is the same in each run, and being lower case,
// it lets upper(data) change its bytes while keeping its length.
std::string filler(std::size_t length, unsigned seed) {
  std::string text(length, 'a');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return text;
}

// A write-ahead-log database with OpenCode's three tables, held open by one writer that
// never checkpoints on its own.
class LogDatabase {
 public:
  // `settings`: pragmas set before the tables are made.
  explicit LogDatabase(const std::string& settings = "") : path_(folder_ / "opencode.db") {
    // A constructor cannot use the ASSERT macros, which return from the function they stand in, so
    // a failed open is recorded here and the later statements fail on their own.
    EXPECT_EQ(sqlite3_open(path_.c_str(), &writer_), SQLITE_OK);
    run(settings);
    // With SQLite's default setting a commit that brings the log to 1000 pages would checkpoint
    // it. That would write the main file between taking a position and asking for the changes, and
    // the answer would be a refusal. With 0, the log moves into the main file only where a test
    // asks for it.
    run("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; PRAGMA synchronous=OFF;");
    // The TEXT primary keys leave these as ordinary rowid tables, each with an automatic index of
    // its own. Commits therefore also write index pages, and pages of `other`, that belong to none
    // of the three table trees the reader is asked about.
    run("CREATE TABLE session(id TEXT PRIMARY KEY, title TEXT, time_updated INTEGER);"
        "CREATE TABLE message(id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER,"
        " data TEXT);"
        "CREATE TABLE part(id TEXT PRIMARY KEY, message_id TEXT, data TEXT);"
        "CREATE INDEX message_session ON message(session_id);"
        "CREATE TABLE other(x);"
        "CREATE INDEX other_x ON other(x);");
  }
  // The body runs before the members are destroyed, so the connection is closed while folder_
  // still exists.
  ~LogDatabase() { sqlite3_close(writer_); }
  LogDatabase(const LogDatabase&) = delete;
  LogDatabase& operator=(const LogDatabase&) = delete;

  const std::string& path() const { return path_; }
  const TempFolder& folder() const { return folder_; }

  // A failed ASSERT returns from this function alone: the failure is recorded, but the calling
  // test goes on with its next line. The text may hold several statements, and outside an explicit
  // transaction each writing statement commits by itself.
  void run(const std::string& sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(writer_, sql.c_str(), nullptr, nullptr, &message);
    // SQLite leaves the message null on success. It is copied before the assertion, which may
    // return early, so that the buffer can be freed on both ways out.
    const std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(result, SQLITE_OK) << sql << ": " << text;
  }

  // Runs `sql`, which may fail (on a database damaged on purpose).
  void tryRun(const std::string& sql) {
    sqlite3_exec(writer_, sql.c_str(), nullptr, nullptr, nullptr);
  }

  // Sessions s-0.., each with messages m-S-0.. and three parts per message; every fifth
  // part is larger than a page.
  void fill(int sessions, int messagesPerSession, int firstSession = 0) {
    // One transaction around all the inserts makes a fill a single commit in the log, however many
    // rows it writes.
    run("BEGIN");
    // The keys are built from the session number, so a second fill of the same database needs a
    // firstSession past the ones in use, or the inserts fail on the primary key. After fill(4, 4),
    // which takes s-0 to s-3, the tests go on from 40 or 100.
    for (int s = firstSession; s < firstSession + sessions; ++s) {
      const std::string session = "s-" + std::to_string(s);
      // The number is bound as text, and the column's INTEGER affinity makes SQLite store it as an
      // integer.
      insert("session", {session, "title " + session, std::to_string(s)});
      for (int m = 0; m < messagesPerSession; ++m) {
        const std::string message = "m-" + std::to_string(s) + "-" + std::to_string(m);
        insert("message", {message, session, std::to_string(m), filler(120, s + m)});
        for (int p = 0; p < 3; ++p) {
          const std::string part =
              "p-" + std::to_string(s) + "-" + std::to_string(m) + "-" + std::to_string(p);
          // For part p-2-3-1 the sum is 62 + 9 + 1 = 72, and 72 % 5 is 2, so it is small and stays
          // on its leaf, which the in-place update case relies on. For p-1-1-1 it is 31 + 3 + 1 =
          // 35, so that part gets 9000 bytes and spills onto overflow pages.
          const bool large = (s * 31 + m * 3 + p) % 5 == 0;
          insert("part", {part, message, filler(large ? 9000 : 200, s * 7 + m + p)});
        }
      }
    }
    run("COMMIT");
  }

  void insert(const std::string& table, const std::vector<std::string>& values) {
    std::string sql = "INSERT INTO " + table + " VALUES(";
    // Three values give "?,?,?". The table name is joined into the text because SQL has no
    // parameter for a name.
    for (std::size_t i = 0; i < values.size(); ++i) sql += (i ? ",?" : "?");
    sql += ")";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(writer_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Parameters count from 1 while the vector counts from 0.
      sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].data(),
                        static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
    }
    // This is an EXPECT so that the statement is finalized even when the insert fails;
    // sqlite3_close refuses to close a connection that still has an open statement.
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
  }

  std::vector<std::int64_t> roots() const {
    std::vector<std::int64_t> found;
    for (const std::string& table : kTables) found.push_back(rootOf(table));
    return found;
  }

  // sqlite_master lists indexes beside tables, so this also finds the root of an index such as
  // message_session. A name that is not there gives 0, which is no page number in SQLite, where
  // pages count from 1.
  std::int64_t rootOf(const std::string& table) const {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(writer_, "SELECT rootpage FROM sqlite_master WHERE name=?", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::int64_t root = 0;
    if (sqlite3_step(statement) == SQLITE_ROW) root = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return root;
  }

  // Reads the rows through the writer's own connection, so the result includes what it has just
  // committed, wherever the pages lie. This is the truth the log reader's answers are measured
  // against.
  DatabaseRows rows() const {
    DatabaseRows all;
    for (const std::string& table : kTables) {
      sqlite3_stmt* statement = nullptr;
      const std::string sql = "SELECT rowid, * FROM " + table;
      EXPECT_EQ(sqlite3_prepare_v2(writer_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
      // The entry is made before the first row is stepped, so an empty table still has one and the
      // lookups with at() in the checks do not throw.
      TableRows& rows = all[table];
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        // Column 0 is the row id, which becomes the map's key, so the text of the row starts at
        // column 1.
        for (int c = 1; c < sqlite3_column_count(statement); ++c) {
          const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
          const int size = sqlite3_column_bytes(statement, c);
          // The size in front of the bytes keeps neighbouring columns apart: the title "title s-1"
          // becomes "3:9:title s-1|". An empty or NULL column may come back as a null pointer,
          // which std::string must not be given, hence the empty text in its place.
          row += std::to_string(sqlite3_column_type(statement, c)) + ":" + std::to_string(size) +
                 ":" + std::string(bytes ? bytes : "", size) + "|";
        }
        rows[sqlite3_column_int64(statement, 0)] = row;
      }
      sqlite3_finalize(statement);
    }
    return all;
  }

  // A failed reading is recorded and a default position returned, so the caller never dereferences
  // an empty optional; its own comparisons then fail as well. Reading at kLongAfter takes the
  // settling wait out of the picture.
  LogPosition position() const {
    std::optional<LogPosition> position = readLogPosition(path_, kLongAfter);
    EXPECT_TRUE(position.has_value());
    return position.value_or(LogPosition{});
  }

 private:
  // Members are initialized in the order they are declared, and the constructor builds path_ from
  // folder_, so folder_ has to come first.
  TempFolder folder_;
  std::string path_;
  sqlite3* writer_ = nullptr;
};

// Binary search gives meaningless results on an unsorted list, which is why expectPromiseHolds
// asserts the order of both lists before it calls this.
bool contains(const std::vector<std::int64_t>& sorted, std::int64_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// The promise of an answer, checked against the rows before and after: every added or
// changed row is in `after`, every removed row in `before` and not in `after`, and the
// lists name only rows that existed at their time.
void expectPromiseHolds(const DatabaseRows& before, const DatabaseRows& after,
                        const std::vector<std::int64_t>& roots, const TableChanges& changes) {
  for (std::size_t t = 0; t < kTables.size(); ++t) {
    SCOPED_TRACE(kTables[t]);
    // A table in which nothing changed still needs its entry, with lists that may be empty; a
    // missing root counts as a failure.
    const auto found = changes.tables.find(roots[t]);
    ASSERT_NE(found, changes.tables.end());
    const TableRowChanges& lists = found->second;
    ASSERT_TRUE(std::is_sorted(lists.before.begin(), lists.before.end()));
    ASSERT_TRUE(std::is_sorted(lists.after.begin(), lists.after.end()));
    const TableRows& then = before.at(kTables[t]);
    const TableRows& now = after.at(kTables[t]);
    // Rows that did not change may be listed too, since an answer found by pages can name the
    // neighbours of a changed row. That is accepted here, and the narrow cases bound how many such
    // rows there may be.
    for (const auto& [rowId, row] : now) {
      const auto old = then.find(rowId);
      if (old == then.end() || old->second != row) {
        EXPECT_TRUE(contains(lists.after, rowId)) << "added or changed row " << rowId;
      }
    }
    for (const auto& [rowId, row] : then) {
      // A row present at both times was dealt with by the loop above. If it changed, nothing here
      // demands that it also be in `before`.
      if (now.contains(rowId)) continue;
      EXPECT_TRUE(contains(lists.before, rowId)) << "removed row " << rowId;
      EXPECT_FALSE(contains(lists.after, rowId)) << "removed row " << rowId;
    }
    for (const std::int64_t rowId : lists.before) EXPECT_TRUE(then.contains(rowId)) << rowId;
    for (const std::int64_t rowId : lists.after) EXPECT_TRUE(now.contains(rowId)) << rowId;
  }
}

std::size_t rowCount(const DatabaseRows& rows) {
  std::size_t count = 0;
  for (const auto& [table, tableRows] : rows) count += tableRows.size();
  return count;
}

// Counts the rows listed as present now and leaves out `before`, so a deletion is measured by the
// neighbours it names and not by the rows that went.
std::size_t listedCount(const TableChanges& changes) {
  std::size_t count = 0;
  for (const auto& [root, lists] : changes.tables) count += lists.after.size();
  return count;
}

// Each string in `commits` is run by its own call, so a case with three statements makes three
// commits. The two flags are given by position in the list below: mayBeUnattributed first, then
// narrow.
struct MutationCase {
  const char* name;
  std::vector<std::string> commits;
  // An in-place rewrite of an overflow page alone may be refused as unattributed.
  bool mayBeUnattributed = false;
  // Few rows change: the answer must not list most of the database.
  bool narrow = false;
};

// Each case gets a fresh database under each setting. The rows and the position are taken
// together, the case's commits run, and the answer since that position is held against the rows
// read through SQL before and after.
TEST(TableChanges, ListsEveryRowThatChangedForEachKindOfWrite) {
  // The deep overflow update puts a Z at character 7001 of a 9000-byte value and keeps the rest.
  // The row's length and the first bytes kept on its leaf stay as they were, so the leaf need not
  // be rewritten and nothing in the log has to lead to the changed page.
  const std::vector<MutationCase> cases{
      {"nothing committed", {}, false, true},
      {"insert a small row", {"INSERT INTO part VALUES('p-new', 'm-1-1', 'short')"}, false, true},
      {"insert a row larger than a page",
       {"INSERT INTO part VALUES('p-big', 'm-1-1', printf('%.*c', 20000, 'x'))"},
       false,
       true},
      {"appends that split leaves",
       {"INSERT INTO part SELECT 'q-' || rowid, message_id, data FROM part"}},
      {"update inline in place, same length",
       {"UPDATE part SET data = upper(data) WHERE id = 'p-2-3-1'"},
       false,
       true},
      {"update deep in an overflow value, same length",
       {"UPDATE part SET data = substr(data, 1, 7000) || 'Z' || substr(data, 7002)"
        " WHERE length(data) > 5000 AND rowid = (SELECT min(rowid) FROM part"
        " WHERE length(data) > 5000)"},
       true},
      {"update growing a row",
       {"UPDATE message SET data = data || printf('%.*c', 3000, 'g')"
        " WHERE id = 'm-4-2'"}},
      {"update shrinking an overflowing row",
       {"UPDATE part SET data = 'tiny' WHERE length(data) > 5000 AND rowid % 2 = 0"}},
      {"delete one row", {"DELETE FROM part WHERE id = 'p-5-5-2'"}, false, true},
      {"delete a range that empties leaves", {"DELETE FROM part WHERE rowid BETWEEN 30 AND 120"}},
      {"delete a whole session",
       {"DELETE FROM part WHERE message_id IN (SELECT id FROM message WHERE session_id = 's-3')",
        "DELETE FROM message WHERE session_id = 's-3'", "DELETE FROM session WHERE id = 's-3'"}},
      {"several commits in a row",
       {"UPDATE session SET time_updated = 99 WHERE id = 's-1'",
        "INSERT INTO message VALUES('m-x', 's-1', 5, 'hello')",
        "DELETE FROM part WHERE id = 'p-1-0-0'",
        "UPDATE part SET data = data || 'tail' WHERE id = 'p-1-2-2'"}},
      // The length leaves the index key more on its page than the least an index cell
      // keeps, so a wrong local size finds its overflow pointer in the wrong place.
      {"commits to another table and its index, spilling to overflow pages",
       {"INSERT INTO other VALUES(printf('%.*c', 29328, 'o'))", "INSERT INTO other VALUES(1)"},
       false,
       true},
  };
  // The settings change what a commit writes. secure_delete overwrites deleted content with zeros,
  // and auto_vacuum=FULL adds pointer-map pages to the file and moves pages at commit to shrink
  // it.
  for (const std::string settings : {"", "PRAGMA secure_delete=ON;", "PRAGMA auto_vacuum=FULL;"}) {
    for (const MutationCase& mutation : cases) {
      SCOPED_TRACE(std::string(mutation.name) + " " + settings);
      LogDatabase database(settings);
      // This makes 6 sessions, 36 messages and 108 parts, 150 rows in all.
      database.fill(6, 6);
      const std::vector<std::int64_t> roots = database.roots();
      const DatabaseRows before = database.rows();
      // Nothing is committed between reading the rows and reading the position, so both describe
      // the same state. A commit in between would make `before` wrong for this position.
      const LogPosition since = database.position();
      for (const std::string& sql : mutation.commits) database.run(sql);
      const DatabaseRows after = database.rows();

      const TableChangesOutcome outcome = changesSince(database.path(), since, roots);
      if (!outcome.available) {
        EXPECT_TRUE(mutation.mayBeUnattributed) << outcome.unavailable;
        // rfind with start 0 can match only at the beginning, so this tests for a prefix; the page
        // number after it is left open.
        EXPECT_EQ(outcome.unavailable.rfind("unattributed page ", 0), 0u) << outcome.unavailable;
        continue;
      }
      expectPromiseHolds(before, after, roots, outcome.changes);
      // `now` is what a caller passes as `since` next time, so it has to equal a position read
      // afresh from the files.
      EXPECT_EQ(outcome.changes.now, database.position());
      if (mutation.narrow) {
        // With about 150 rows the integer division gives 37, so at most 36 rows may be listed. An
        // answer that named the whole database would meet the promise but fail here.
        EXPECT_LT(listedCount(outcome.changes), rowCount(after) / 4);
      }
    }
  }
}

// Compares after each commit with the state just before it, and now and then with the state before
// the first one, so that both short and long stretches of the log are read.
TEST(TableChanges, HoldsItsPromiseOverARandomRunOfCommits) {
  LogDatabase database;
  database.fill(6, 6);
  const std::vector<std::int64_t> roots = database.roots();
  // The fixed seed and the plain remainders, instead of the library's distributions, give the same
  // commits with any standard library, so a failing commit number can be reproduced.
  std::mt19937 random(20261214);
  DatabaseRows previousRows = database.rows();
  LogPosition previous = database.position();
  // Kept unchanged through the loop for the comparisons that span the whole run so far.
  const DatabaseRows firstRows = previousRows;
  const LogPosition first = previous;
  int answered = 0;
  constexpr int kCommits = 200;
  for (int step = 0; step < kCommits; ++step) {
    SCOPED_TRACE("commit " + std::to_string(step));
    // Values 0 to 5 have their own case and 6 falls to the default.
    const int kind = static_cast<int>(random() % 7);
    // Ids run from 0 to 399 while the part table starts with 108 rows, so an update or delete may
    // match nothing. Such a step still has to be answered correctly.
    const std::string id = std::to_string(random() % 400);
    // Half of the draws give 50 to 349 bytes, which fit on a leaf, and half give 4100 to 6099
    // bytes, which do not fit a 4096-byte page and need overflow pages.
    const std::string length =
        std::to_string(random() % 2 ? 50 + random() % 300 : 4100 + random() % 2000);
    switch (kind) {
      case 0:
        // When the key is already taken, REPLACE deletes the old row and inserts a new one,
        // normally under another row id, so one statement can both remove and add a row.
        database.run("INSERT OR REPLACE INTO part VALUES('r-" + id + "', 'm-1-1', printf('%.*c', " +
                     length + ", 'r'))");
        break;
      case 1:
        database.run("UPDATE part SET data = printf('%.*c', " + length +
                     ", 'u') WHERE rowid = " + id);
        break;
      case 2:
        // The rows picked lie 97 apart, so one commit touches leaves far from each other. Their
        // lengths stay the same, and the change shows in the bytes alone.
        database.run("UPDATE part SET data = upper(data) WHERE rowid % 97 = " +
                     std::to_string(random() % 97));
        break;
      case 3:
        // Up to 30 neighbouring row ids go at once, which can empty or merge leaves.
        database.run("DELETE FROM part WHERE rowid BETWEEN " + id + " AND " + id + " + " +
                     std::to_string(random() % 30));
        break;
      case 4:
        database.run("INSERT OR REPLACE INTO message VALUES('n-" + id + "', 's-2', " + id +
                     ", printf('%.*c', " + length + ", 'n'))");
        break;
      case 5:
        // Rows 1 to 6 are the sessions made by the fill, and the title grows by one letter each
        // time.
        database.run(
            "UPDATE session SET time_updated = time_updated + 1, title = title || 'x'"
            " WHERE rowid = " +
            std::to_string(1 + random() % 6));
        break;
      default:
        // Two tables change in one commit. The step number in the key keeps it unique even when
        // the same id is drawn twice.
        database.run("BEGIN; DELETE FROM message WHERE rowid % 11 = " +
                     std::to_string(random() % 11) + "; INSERT INTO session VALUES('t-" + id + "-" +
                     std::to_string(step) + "', 'new', 1); COMMIT;");
        break;
    }
    const DatabaseRows rows = database.rows();
    const TableChangesOutcome outcome = changesSince(database.path(), previous, roots);
    if (outcome.available) {
      ++answered;
      expectPromiseHolds(previousRows, rows, roots, outcome.changes);
    } else {
      EXPECT_EQ(outcome.unavailable.rfind("unattributed page ", 0), 0u) << outcome.unavailable;
    }
    // True at steps 59, 119 and 179: the answer then has to cover all commits since the first
    // position.
    if (step % 60 == 59) {
      SCOPED_TRACE("since the first commit");
      const TableChangesOutcome fromFirst = changesSince(database.path(), first, roots);
      if (fromFirst.available) {
        expectPromiseHolds(firstRows, rows, roots, fromFirst.changes);
      } else {
        EXPECT_EQ(fromFirst.unavailable.rfind("unattributed page ", 0), 0u)
            << fromFirst.unavailable;
      }
    }
    // The starting point moves on after a refusal as well, so each step is judged on its own
    // commit.
    previousRows = rows;
    previous = database.position();
  }
  // A reader that refused everything would keep the promise trivially.
  EXPECT_GT(answered, kCommits * 3 / 4);
}

// The answers of one refresh after another, each from the position the last answer
// described, as a long-lived reader makes them: the trees it keeps from one answer to the
// next must change no answer, whatever the commits did to the trees in between.
TEST(TableChanges, AnswerAlikeWithTheTreesKeptFromTheLastAnswer) {
  // The 400 rows of the splitting step are 301 to 700 bytes long: each fits on a page with others,
  // so they add many leaves instead of overflow chains. The steps run in this order on one
  // database, and each starts from what the ones before left in the trees.
  const struct {
    const char* name;
    std::string sql;
  } steps[] = {
      {"a row on the last leaf", "INSERT INTO part VALUES('k-1', 'm-1-1', 'short')"},
      {"rows that split leaves and their parents",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
       " INSERT INTO part SELECT 'k-2-' || i, 'm-1-1', printf('%.*c', 300 + i % 700, 'k')"
       " FROM n"},
      {"a row changed on the leftmost leaf", "UPDATE session SET title = 'x' WHERE rowid = 1"},
      {"nothing of these tables", "INSERT INTO other VALUES('z')"},
      {"rows gone from many leaves", "DELETE FROM part WHERE rowid % 3 = 0"},
      {"rows that spill to overflow pages",
       "INSERT INTO message VALUES('k-3', 's-1', 1, printf('%.*c', 9000, 'o'))"},
      {"a checkpoint that keeps the log", "PRAGMA wal_checkpoint(PASSIVE)"},
      {"a row after the checkpoint", "INSERT INTO session VALUES('k-4', 't', 1)"},
      {"a vacuum", "VACUUM"},
      {"a row after the vacuum", "INSERT INTO session VALUES('k-5', 't', 1)"},
      {"rows gone at the end of a table", "DELETE FROM part WHERE rowid > 100"},
  };
  LogDatabase database;
  database.fill(6, 6);
  const std::vector<std::int64_t> roots = database.roots();
  // One memory lives through all the steps, so whatever an earlier answer left in it is there when
  // the next one is worked out.
  TableTreeMemory memory;
  LogPosition since = database.position();
  int answered = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    database.run(step.sql);
    // The answer without memory is the reference. No commit falls between the two calls, and they
    // take the same `since`, so a difference can come only from the trees that were kept.
    const TableChangesOutcome plain = changesSince(database.path(), since, roots);
    const TableChangesOutcome kept = changesSince(database.path(), since, roots, &memory);
    ASSERT_EQ(kept.available, plain.available) << plain.unavailable << " / " << kept.unavailable;
    EXPECT_EQ(kept.unavailable, plain.unavailable);
    // After a refusal the memory must be empty, or the next answer could build on trees from
    // before a checkpoint or a vacuum.
    EXPECT_EQ(memory.held, plain.available) << "kept only from an answer";
    if (plain.available) {
      ++answered;
      EXPECT_EQ(kept.changes.now, plain.changes.now);
      // The kept trees belong to the position that the next step passes as `since`; were the two
      // to differ, the trees would describe another state than the one asked about.
      EXPECT_EQ(memory.at, plain.changes.now);
      for (const std::int64_t root : roots) {
        SCOPED_TRACE("root " + std::to_string(root));
        ASSERT_TRUE(kept.changes.tables.contains(root));
        EXPECT_EQ(kept.changes.tables.at(root).before, plain.changes.tables.at(root).before);
        EXPECT_EQ(kept.changes.tables.at(root).after, plain.changes.tables.at(root).after);
      }
      since = plain.changes.now;
    } else {
      // Past a checkpoint or a vacuum the next answer starts from where the files stand.
      since = database.position();
    }
  }
  // Every step but the checkpoint and the vacuum is answered.
  EXPECT_GE(answered, 8);
}

// The leaves of the database's three tables now; fails the test when they cannot be read.
TableLeaves leavesOf(const LogDatabase& database) {
  Result<TableLeafReading> reading = readTableLeaves(database.path(), database.roots(), kLongAfter);
  // error() is asked for only when the reading failed; a failed reading is recorded and an empty
  // set of tables returned.
  EXPECT_TRUE(reading.ok()) << (reading.ok() ? "" : reading.error());
  return reading.ok() ? reading.value().tables : TableLeaves();
}

// Leaf digests are compared here across checkpoints, after which changesSince refuses to answer.
// Changed rows must be on the changed leaves, and removed rows must fall within the row ranges of
// those leaves.
TEST(TableLeaves, HoldTheirPromiseAcrossCommitsAndCheckpoints) {
  LogDatabase database;
  database.fill(6, 6);
  const std::vector<std::int64_t> roots = database.roots();
  std::mt19937 random(20261215);
  DatabaseRows previousRows = database.rows();
  // The earlier state the first step is compared with; the end of the loop replaces it together
  // with previousRows, since the two must describe the same moment.
  TableLeaves previous = leavesOf(database);
  std::size_t listed = 0;
  std::size_t rows = 0;
  for (int step = 0; step < 120; ++step) {
    SCOPED_TRACE("commit " + std::to_string(step));
    const std::string id = std::to_string(random() % 400);
    const std::string length =
        std::to_string(random() % 2 ? 50 + random() % 300 : 4100 + random() % 2000);
    switch (random() % 5) {
      case 0:
        database.run("INSERT OR REPLACE INTO part VALUES('r-" + id + "', 'm-1-1', printf('%.*c', " +
                     length + ", 'r'))");
        break;
      case 1:
        // Same length, same row id: only the bytes tell the rows apart, overflow included.
        database.run("UPDATE part SET data = upper(data) WHERE rowid % 97 = " +
                     std::to_string(random() % 97));
        break;
      case 2:
        database.run("DELETE FROM part WHERE rowid BETWEEN " + id + " AND " + id + " + " +
                     std::to_string(random() % 30));
        break;
      case 3:
        database.run("UPDATE session SET title = title || 'x' WHERE rowid = " +
                     std::to_string(1 + random() % 6));
        break;
      default:
        database.run("INSERT OR REPLACE INTO message VALUES('n-" + id + "', 's-2', " + id +
                     ", printf('%.*c', " + length + ", 'n'))");
        break;
    }
    // A checkpoint now and then moves the pages into the main file, or empties the log.
    if (step % 7 == 3) database.run("PRAGMA wal_checkpoint(PASSIVE)");
    // TRUNCATE leaves the log with no bytes, so the next reading has to find the pages in the main
    // file. Steps 38 and 115 meet both conditions and run the two checkpoints one after the other.
    if (step % 11 == 5) database.run("PRAGMA wal_checkpoint(TRUNCATE)");
    const DatabaseRows now = database.rows();
    const TableLeaves leaves = leavesOf(database);
    for (std::size_t t = 0; t < kTables.size(); ++t) {
      SCOPED_TRACE(kTables[t]);
      const TableLeafDigests& table = leaves.at(roots[t]);
      // Works from digests alone: it gets the leaves of two moments and none of the rows, and has
      // to name the rows whose content may differ.
      const std::vector<std::int64_t> changed = rowsOnChangedLeaves(previous.at(roots[t]), table);
      // Filled while walking a map ordered by row id, so it is ascending; the comparison after the
      // loop therefore checks the order of table.rowids as well as its content.
      std::vector<std::int64_t> expectedRowids;
      for (const auto& [rowId, row] : now.at(kTables[t])) {
        expectedRowids.push_back(rowId);
        const auto old = previousRows.at(kTables[t]).find(rowId);
        if (old == previousRows.at(kTables[t]).end() || old->second != row) {
          EXPECT_TRUE(contains(changed, rowId)) << "added or changed row " << rowId;
        }
      }
      EXPECT_EQ(table.rowids, expectedRowids);
      // Every row that went lies in a range of a leaf that changed, read from the stored
      // text as a later comparison reads it.
      const std::optional<TableLeafDigests> then =
          parseLeafDigestsText(leafDigestsText(previous.at(roots[t])));
      ASSERT_TRUE(then.has_value());
      // A row that is gone is on no leaf of the present tree, so it cannot be listed by id. What
      // can be said is that it lay in the range of an earlier leaf that no longer stands.
      const std::vector<std::pair<std::int64_t, std::int64_t>> ranges =
          rowRangesOfChangedLeaves(*then, table);
      for (const auto& [rowId, row] : previousRows.at(kTables[t])) {
        if (now.at(kTables[t]).contains(rowId)) continue;
        // Both ends of a range belong to it.
        EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
          return range.first <= rowId && rowId <= range.second;
        })) << "gone row " << rowId;
      }
      // The ranges must ascend without sharing a row: 1 to 5 followed by 6 to 9 passes, 1 to 5
      // followed by 5 to 9 does not.
      for (std::size_t r = 1; r < ranges.size(); ++r) {
        EXPECT_LT(ranges[r - 1].second, ranges[r].first) << "ranges ascend apart";
      }
      // Both sums run over all steps and all three tables, so a single step that rewrites many
      // leaves does not fail the bound checked at the end.
      listed += changed.size();
      rows += expectedRowids.size();
      // The stored text keeps what a later comparison needs.
      const std::optional<TableLeafDigests> stored = parseLeafDigestsText(leafDigestsText(table));
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(stored->leaves, table.leaves);
    }
    previousRows = now;
    previous = leaves;
  }
  // A reader that listed every row would keep the promise trivially.
  EXPECT_LT(listed, rows / 4);
}

TEST(TableLeaves, RefuseWhatTheyCannotReadAndTextsTheyDidNotWrite) {
  LogDatabase database;
  database.fill(2, 2);
  // The number lies far past the end of the file, so there is no such page to read.
  EXPECT_FALSE(readTableLeaves(database.path(), {database.rootOf("other") + 1000000}, kLongAfter).ok());
  EXPECT_FALSE(readTableLeaves(database.folder() / "missing.db", database.roots(),
                               kLongAfter).ok());
  {
    // The inner block closes the stream, which writes the byte out before the reading below looks
    // for the journal.
    std::ofstream journal(database.path() + "-journal");
    journal << "x";
  }
  EXPECT_FALSE(readTableLeaves(database.path(), database.roots(), kLongAfter).ok())
      << "a rollback journal";
  ::unlink((database.path() + "-journal").c_str());
  // The same call succeeds once the journal is gone, which shows that the journal alone caused the
  // refusal.
  EXPECT_TRUE(readTableLeaves(database.path(), database.roots(), kLongAfter).ok());

  const std::string digest(32, 'a');
  // Among the departures are a missing field, a digest of 31 characters, upper-case digits, a
  // trailing space and a field too many. The parser must turn these down instead of reading what
  // it can.
  for (const std::string& text :
       {"1:" + digest + ":1", "0:" + digest + ":1:2", "x:" + digest + ":1:2",
        "2:" + std::string(31, 'a') + ":1:2", "2:" + std::string(32, 'A') + ":1:2",
        "2:" + digest + ":1:2 2:" + digest + ":3:4", "2:" + digest + ":1:2 ",
        "2:" + digest + ":1:2:3"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseLeafDigestsText(text).has_value());
  }
  EXPECT_TRUE(parseLeafDigestsText("").has_value());
}

// A reading through the memory of the one before answers exactly as a reading from
// nothing, whatever happened to the files in between; and it keeps answering so as the
// writer goes on.
TEST(TableLeafMemory, AnswersAsAFreshReadingWhateverHappenedToTheFiles) {
  // Another database of the same tables, written in one go.
  auto replacement = [](LogDatabase& database, const std::string& name) {
    const std::string other = database.folder() / name;
    // The tables and indexes are created in the same order as in LogDatabase, so SQLite gives them
    // the same root pages and the roots taken from the first database name the same tables here.
    // The part rows are 113 to 4000 bytes long, from i * 13 with i up to 300.
    runSql(other,
           "PRAGMA journal_mode=WAL;"
           "CREATE TABLE session(id TEXT PRIMARY KEY, title TEXT, time_updated INTEGER);"
           "CREATE TABLE message(id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER,"
           " data TEXT);"
           "CREATE TABLE part(id TEXT PRIMARY KEY, message_id TEXT, data TEXT);"
           "CREATE INDEX message_session ON message(session_id);"
           "CREATE TABLE other(x);"
           "CREATE INDEX other_x ON other(x);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
           " INSERT INTO part SELECT 'q-' || i, 'm-0-0', printf('%.*c', 100 + i * 13 % 5000, 'q')"
           " FROM n;");
    return other;
  };
  // A log restarted over a longer one: the generation the memory reads is a single small
  // commit written over the first frames of a long one, whose frames follow it in the file.
  auto restartOverALongerLog = [](LogDatabase& database) {
    database.fill(30, 4, 100);
    // No reader holds the log, so the checkpoint copies all of it into the main file. The next
    // commit can then start again at the first frame under new salts, and the file keeps its old
    // length.
    database.run("PRAGMA wal_checkpoint(PASSIVE)");
    database.run("UPDATE session SET title = title || 'r' WHERE rowid = 1");
  };
  // Commits that rewrite a few leaves of every table, then a checkpoint that copies them.
  auto commitsThenACheckpoint = [](LogDatabase& database, const std::string& mode) {
    // After restartOverALongerLog there are 48 + 360 = 408 parts, so this changes four of them:
    // rows 97, 194, 291 and 388.
    database.run("UPDATE part SET data = upper(data) WHERE rowid % 97 = 0");
    database.run("UPDATE message SET data = data || 'z' WHERE rowid = 7");
    database.run("UPDATE session SET title = title || 'z' WHERE rowid = 3");
    database.run("PRAGMA wal_checkpoint(" + mode + ")");
  };
  const struct {
    const char* name;
    // Runs in the first round, between the memory's first reading and its second.
    std::function<void(LogDatabase&)> change;
    // Run before the memory's first reading.
    std::function<void(LogDatabase&)> prepare = [](LogDatabase&) {};
    // Whether the reading right after `change` must take leaves from the memory.
    bool remembers = false;
  } cases[] = {
      {"after a restart, commits, a checkpoint and a restart over fewer frames than read",
       [&](LogDatabase& database) {
         commitsThenACheckpoint(database, "PASSIVE");
         database.run("UPDATE session SET title = title || 's' WHERE rowid = 2");
       },
       restartOverALongerLog, true},
      {"after a restart, commits, a checkpoint and a restart over more frames than read",
       [&](LogDatabase& database) {
         commitsThenACheckpoint(database, "PASSIVE");
         database.run("UPDATE part SET data = data || 'w' WHERE rowid % 2 = 0");
       },
       restartOverALongerLog},
      {"after a restart, commits, a checkpoint that truncates and a smaller commit",
       [&](LogDatabase& database) {
         commitsThenACheckpoint(database, "TRUNCATE");
         database.run("UPDATE session SET title = title || 's' WHERE rowid = 2");
       },
       restartOverALongerLog},
      {"after a restart, commits, a checkpoint and a restart in a log cut to its new frames",
       [&](LogDatabase& database) {
         // With a limit of 0, SQLite cuts the log file when it restarts it, so no frames of the
         // earlier generation are left behind the new ones.
         database.run("PRAGMA journal_size_limit = 0");
         commitsThenACheckpoint(database, "PASSIVE");
         database.run("UPDATE session SET title = title || 's' WHERE rowid = 2");
       },
       restartOverALongerLog},
      {"commits",
       [](LogDatabase& database) {
         database.fill(1, 3, 40);
         database.run("UPDATE part SET data = upper(data) WHERE rowid % 13 = 0");
         database.run("DELETE FROM message WHERE rowid % 5 = 1");
       }},
      {"a checkpoint that keeps the log, then commits",
       [](LogDatabase& database) {
         database.fill(1, 2, 40);
         database.run("PRAGMA wal_checkpoint(PASSIVE)");
         database.run("UPDATE session SET title = title || 'x'");
       }},
      {"a checkpoint that truncates the log",
       [](LogDatabase& database) {
         database.fill(1, 2, 40);
         database.run("PRAGMA wal_checkpoint(TRUNCATE)");
       }},
      {"a checkpoint that restarts the log",
       [](LogDatabase& database) {
         database.fill(1, 2, 40);
         database.run("PRAGMA wal_checkpoint(RESTART)");
       }},
      {"the log reset with new salts, then as many frames as before",
       [](LogDatabase& database) {
         database.run("PRAGMA wal_checkpoint(RESTART)");
         // This fill has the same shape as the first one, so the log grows to a similar length.
         // The count of frames alone would not show that it is a different log; the salts in its
         // header do.
         database.fill(4, 4, 40);
       }},
      {"a vacuum",
       [](LogDatabase& database) {
         database.run("DELETE FROM part WHERE rowid % 3 = 0");
         database.run("VACUUM");
       }},
      {"the database replaced by another file, its log left",
       [&](LogDatabase& database) {
         const std::string other = replacement(database, "other.db");
         // The rename puts another file under the same path while the writer keeps the old one
         // open. The path now leads to a main file and a log that were not written together.
         ASSERT_EQ(::rename(other.c_str(), database.path().c_str()), 0);
       }},
      {"the database and its log replaced",
       [&](LogDatabase& database) {
         // The old log has to go before the rename, or it would stand beside the new main file as
         // in the case above.
         const std::string other = replacement(database, "other.db");
         ::unlink((database.path() + "-wal").c_str());
         ASSERT_EQ(::rename(other.c_str(), database.path().c_str()), 0);
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    LogDatabase database;
    database.fill(4, 4);
    test.prepare(database);
    // Taken before the change and not renewed afterwards, so both readings go on asking for the
    // same root pages even when the database has been vacuumed or replaced.
    const std::vector<std::int64_t> roots = database.roots();
    TableLeafMemory memory;
    ASSERT_TRUE(readTableLeaves(database.path(), roots, kLongAfter, &memory).ok());
    EXPECT_TRUE(memory.held);
    // The first round applies the case's change and the next two add small updates, so the memory
    // must also be right after it has been through the change.
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      if (round == 0) {
        test.change(database);
      } else {
        // tryRun is used because the writer may still hold a file that was renamed over, and its
        // update may then fail. The two readings have to agree in either case.
        database.tryRun("UPDATE part SET data = data || 'y' WHERE rowid % 7 = " +
                        std::to_string(round));
      }
      // The reading without memory comes first and nothing is written before the second one, so
      // both see the same files.
      const Result<TableLeafReading> fresh = readTableLeaves(database.path(), roots, kLongAfter);
      // Tables handed back from an earlier answer lend their memory, never what they held.
      if (round != 1) {
        // The row ids are negative, which no table in these cases has, so a leftover leaf or row
        // id would show at once in the comparison with the fresh reading.
        const TableLeafDigests stale{{{1, LeafDigest{{7}, -7, -6}}}, {-7, -6}};
        // One table stands under a root that is asked for and the other under a different number.
        // The result must hold neither the stale rows nor the extra root.
        memory.spare = TableLeaves{{roots[0], stale}, {roots[1] + 1000, stale}};
      }
      const Result<TableLeafReading> remembered =
          readTableLeaves(database.path(), roots, kLongAfter, &memory);
      ASSERT_EQ(remembered.ok(), fresh.ok())
          << (fresh.ok() ? remembered.error() : fresh.error());
      if (!fresh.ok()) {
        EXPECT_FALSE(memory.held) << "nothing is kept of a failed reading";
        continue;
      }
      EXPECT_EQ(remembered.value().schemaCookie, fresh.value().schemaCookie);
      EXPECT_EQ(remembered.value().tables, fresh.value().tables);
      // Equal answers would also come from a memory that digests everything again. This case
      // therefore checks the work done: fewer than half of the leaves digested, but more than
      // none, since the commits rewrote some.
      if (round == 0 && test.remembers) {
        std::size_t leaves = 0;
        for (const auto& [root, table] : fresh.value().tables) leaves += table.leaves.size();
        EXPECT_LT(memory.leavesDigested, leaves / 2) << "the memory stood in for the leaves";
        EXPECT_GT(memory.leavesDigested, 0u);
      }
    }
  }
}

// Flipping one bit always changes the byte, whatever it was, and keeps the file's length. The
// write goes past SQLite, so no checksum is brought up to date. The seeks are needed because a
// file stream must be repositioned between reading and writing.
void flipByte(const std::string& path, std::uint64_t offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  char byte = 0;
  file.read(&byte, 1);
  byte = static_cast<char>(byte ^ 0x40);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(&byte, 1);
}

// A position is taken, the files or the position are then changed so that they no longer belong
// together, and the answer must be a refusal with exactly the expected reason.
TEST(TableChanges, RefusesWhenTheFilesNoLongerDescribeTheEarlierPosition) {
  struct RefusalCase {
    const char* name;
    // Changes the database or the position after the position is taken.
    std::function<void(LogDatabase&, LogPosition&)> change;
    std::string reason;
  };
  // Where several things are wrong, the expected reason shows which check comes first: a
  // truncating checkpoint both writes the main file and empties the log, and it is reported as a
  // changed main file.
  const std::vector<RefusalCase> cases{
      {"a passive checkpoint wrote the main file",
       [](LogDatabase& db, LogPosition&) { db.run("PRAGMA wal_checkpoint(PASSIVE)"); },
       "main file changed"},
      {"a truncating checkpoint emptied the log",
       [](LogDatabase& db, LogPosition&) { db.run("PRAGMA wal_checkpoint(TRUNCATE)"); },
       "main file changed"},
      {"the log was restarted",
       [](LogDatabase& db, LogPosition& since) {
         db.run("INSERT INTO session VALUES('late', 't', 1)");
         // The salt is altered in the position instead of restarting the log. A real restart needs
         // a checkpoint first, which would write the main file and lead to a different reason.
         since.salt1 += 1;
       },
       "log restarted"},
      {"the schema changed",
       [](LogDatabase& db, LogPosition&) {
         // No row of the three tables changes here, but a new index changes the schema cookie, and
         // the refusal must follow from that alone.
         db.run("CREATE INDEX part_message ON part(message_id)");
       },
       "schema changed"},
      {"the log was deleted",
       [](LogDatabase& db, LogPosition&) { std::filesystem::remove(db.path() + "-wal"); },
       "log missing"},
      {"the position lies beyond the log",
       [](LogDatabase&, LogPosition& since) { since.frames += 3; },
       "log shorter than the position"},
      {"the frame at the position is corrupted",
       [](LogDatabase& db, LogPosition& since) {
         db.run("INSERT INTO session VALUES('late', 't', 1)");
         const std::uint64_t frameBytes = 24 + since.pageSize;
         // Frames count from 1, so frame n starts at 32 + (n - 1) * frameBytes, after the 32-byte
         // log header. With 10 frames of 4096-byte pages the flipped byte is at 32 + 9 * 4120 + 24
         // + 100 = 37236, inside the page of frame 10. Its checksum then fails, and the valid log
         // ends one frame before the position.
         flipByte(db.path() + "-wal", 32 + (since.frames - 1) * frameBytes + 24 + 100);
       },
       "log shorter than the position"},
      {"the position's checksum is another log's",
       [](LogDatabase&, LogPosition& since) { since.checksum2 ^= 1; }, "log rewritten"},
      {"another page size", [](LogDatabase&, LogPosition& since) { since.pageSize = 8192; },
       "page size changed"},
  };
  for (const RefusalCase& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    LogDatabase database;
    database.fill(4, 4);
    const std::vector<std::int64_t> roots = database.roots();
    LogPosition since = database.position();
    refusal.change(database, since);
    const TableChangesOutcome outcome = changesSince(database.path(), since, roots);
    EXPECT_FALSE(outcome.available);
    EXPECT_EQ(outcome.unavailable, refusal.reason);
  }
}

// Pages are decoded without trusting a single size or pointer in them: a database whose
// pages hold random bytes yields answers or refusals, never a read outside a page.
TEST(TableChanges, SurvivesPagesFullOfWrongBytes) {
  LogDatabase database;
  database.fill(6, 6);
  const std::vector<std::int64_t> roots = database.roots();
  const std::size_t pageSize = 4096;
  std::mt19937 random(7);
  // Empty in the first round, when there is no earlier damage to undo.
  std::string pristine;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round damages pages of the main file as a checkpoint has just left it, so that
    // the pages read as they were come from there.
    if (!pristine.empty()) writeFile(database.path(), pristine);
    // The checkpoint moves the last round's commits into the main file and empties the log. The
    // insert after it starts a new log, without which there would be no position to read.
    database.run("PRAGMA wal_checkpoint(TRUNCATE)");
    database.run("INSERT INTO session VALUES('checkpoint " + std::to_string(round) + "', 't', 1)");
    // Read after the insert, which lies in the log alone, so this is the main file as the
    // checkpoint left it.
    pristine = readFile(database.path());
    std::string damaged = pristine;
    const int spots = 4 + static_cast<int>(random() % 16);
    for (int i = 0; i < spots; ++i) {
      // Mostly page headers and cell pointers, where sizes and offsets live; page 1 and
      // its database header stay (a wrong header is refused before any page is read).
      const std::size_t page = 1 + random() % (damaged.size() / pageSize - 1);
      // Half of the draws fall in the first 64 bytes of the page and the rest anywhere in it. A
      // quarter of the bytes written are 0xff, which makes sizes and offsets as large as they can
      // be.
      const std::size_t within = random() % 2 ? random() % 64 : random() % pageSize;
      damaged[page * pageSize + within] = static_cast<char>(random() % 4 == 0 ? 0xff : random());
    }
    writeFile(database.path(), damaged);
    ASSERT_EQ(damaged.size() % pageSize, 0u);
    // The position is taken after the damage is written. Taken earlier, it would describe the main
    // file before that write, and the answer would be a refusal before any damaged page was
    // decoded.
    const std::optional<LogPosition> since = readLogPosition(database.path(), kLongAfter);
    ASSERT_TRUE(since.has_value());
    // The writer's cache still holds the pages as they were, so it commits as usual.
    database.tryRun("UPDATE part SET data = data || 'w' WHERE rowid % 7 = " +
                    std::to_string(round % 7));
    database.tryRun("DELETE FROM part WHERE rowid % 17 = " + std::to_string(round % 17));
    const TableChangesOutcome outcome = changesSince(database.path(), *since, roots);
    // What the answer lists cannot be judged on damaged pages, so the check is that it returns and
    // that a reason is given exactly when there is no answer.
    EXPECT_EQ(outcome.available, outcome.unavailable.empty()) << outcome.unavailable;
  }
}

// The root of an index is a real b-tree page, but of the wrong kind. The reader has to notice this
// from the page itself, since it is given nothing but a number.
TEST(TableChanges, RefusesARootThatIsNotATable) {
  LogDatabase database;
  database.fill(4, 4);
  const LogPosition since = database.position();
  database.run("INSERT INTO session VALUES('late', 't', 1)");
  const std::int64_t index = database.rootOf("message_session");
  const TableChangesOutcome outcome = changesSince(database.path(), since, {index});
  EXPECT_FALSE(outcome.available);
  EXPECT_NE(outcome.unavailable.find("is not a table b-tree page"), std::string::npos)
      << outcome.unavailable;
}

TEST(LogPosition, IsReadOnlyFromASettledWriteAheadLogDatabase) {
  LogDatabase database;
  database.fill(2, 2);
  const LogPosition position = database.position();
  EXPECT_GT(position.frames, 0u);
  EXPECT_EQ(position.pageSize, 4096u);
  // Reading twice with no write in between must give the same position, or each refresh would seem
  // to find changes.
  EXPECT_EQ(readLogPosition(database.path(), kLongAfter), position);

  struct stat status {};
  ASSERT_EQ(::stat(database.path().c_str(), &status), 0);
  // The change time in nanoseconds since the epoch, the unit in which the reader takes `now`.
  const std::int64_t changed =
      static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
  EXPECT_FALSE(readLogPosition(database.path(), changed + 1'000'000).has_value())
      << "a main file changed a moment ago may still change within the same time stamp";
  // One nanosecond past the wait, with the file untouched since the refusal above: time alone
  // turns the refusal into a position.
  EXPECT_TRUE(
      readLogPosition(database.path(), changed + kMainFileSettleNanoseconds + 1).has_value());

  TempFolder folder;
  const std::string rollback = folder / "rollback.db";
  runSql(rollback, "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
  EXPECT_FALSE(readLogPosition(rollback, kLongAfter).has_value()) << "no log";
  EXPECT_FALSE(readLogPosition(folder / "missing.db", kLongAfter).has_value());
  // A log header takes 32 bytes, so 20 bytes cannot hold one.
  writeFile(rollback + "-wal", std::string(20, '\0'));
  EXPECT_FALSE(readLogPosition(rollback, kLongAfter).has_value()) << "log shorter than its header";
  // Now there are enough bytes for a header, but they do not start with the magic number of a
  // write-ahead log.
  writeFile(rollback + "-wal", std::string(64, '\x37'));
  EXPECT_FALSE(readLogPosition(rollback, kLongAfter).has_value()) << "not a log header";
}

// The settling wait is measured on the clock the reader is given, not the machine's.
TEST(LogPosition, TakesNowFromTheGivenClock) {
  LogDatabase database;
  database.fill(2, 2);
  struct stat status {};
  ASSERT_EQ(::stat(database.path().c_str(), &status), 0);
  // The later of the two times is taken, so the clock starts after the last change whichever of
  // them the reader goes by.
  const std::int64_t changed = std::max(
      static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec,
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec);
  SimulatedClock clock(std::chrono::seconds(1), WallTime(std::chrono::nanoseconds(changed + 1'000'000)));
  EXPECT_FALSE(readLogPosition(database.path(), clock).has_value())
      << "a moment after the change by the given clock";
  // The clock already stood one millisecond past the change, so adding the full wait takes it
  // beyond the settling time.
  clock.advance(std::chrono::nanoseconds(kMainFileSettleNanoseconds));
  EXPECT_EQ(readLogPosition(database.path(), clock), database.position());
}

// Writes the highest byte first: 0x377f0683 becomes the bytes 37 7f 06 83. The four bytes must
// already exist in the string.
void putBigEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Rewrites a log as a host of the other byte order writes it: the magic number's low bit
// set, and every checksum summing big-endian words.
void rewriteWithBigEndianChecksums(std::string& log, std::size_t pageSize) {
  // The two sums start at zero and run on through the header and all the frames without a reset,
  // so each checksum depends on everything before it. Unsigned 32-bit arithmetic wraps, as the log
  // format requires.
  std::uint32_t s1 = 0;
  std::uint32_t s2 = 0;
  const auto sum = [&](std::size_t at, std::size_t size) {
    const auto word = [&](std::size_t i) {
      // The bytes are read as unsigned because a plain char of 0x80 or more could turn negative
      // and spoil the word.
      const auto* b = reinterpret_cast<const unsigned char*>(log.data() + i);
      return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
             b[3];
    };
    // Takes two words at a time, so the size must be a multiple of 8; the header's 24 bytes, the 8
    // bytes of a frame header and a page all are.
    for (std::size_t i = at; i < at + size; i += 8) {
      s1 += word(i) + s2;
      // Uses the s1 just updated, so the order of the two lines matters. From zero, the words 1
      // and 2 give s1 = 1 and s2 = 3; the words 3 and 4 then give s1 = 7 and s2 = 14.
      s2 += word(i + 4) + s1;
    }
  };
  // The magic number is part of the 24 bytes summed next, so it has to be in place before the sum.
  putBigEndian32(log, 0, 0x377f0683);
  sum(0, 24);
  putBigEndian32(log, 24, s1);
  putBigEndian32(log, 28, s2);
  // Stops at the last whole frame; a partial one at the end is left as it is.
  for (std::size_t frame = 32; frame + 24 + pageSize <= log.size(); frame += 24 + pageSize) {
    // Of the frame header only the page number and the database size are summed. The salts are
    // left out, and the checksum fields at 16 and 20 could not cover themselves.
    sum(frame, 8);
    sum(frame + 24, pageSize);
    putBigEndian32(log, frame + 16, s1);
    putBigEndian32(log, frame + 20, s2);
  }
}

TEST(LogPosition, ReadsALogWhoseChecksumsSumBigEndianWords) {
  LogDatabase database;
  database.fill(2, 2);
  const LogPosition native = database.position();
  TempFolder folder;
  const std::string copy = folder / "copy.db";
  // The writer is idle, so the main file and the log copied one after the other belong to the same
  // state.
  writeFile(copy, readFile(database.path()));
  std::string log = readFile(database.path() + "-wal");
  rewriteWithBigEndianChecksums(log, native.pageSize);
  writeFile(copy + "-wal", log);

  const std::optional<LogPosition> position = readLogPosition(copy, kLongAfter);
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->frames, native.frames);
  EXPECT_EQ(position->salt1, native.salt1);
  // Asks for the changes since the log's own end, so nothing is expected to have changed; being
  // answered at all shows that this reader accepts the checksums too.
  const TableChangesOutcome outcome = changesSince(copy, *position, database.roots());
  EXPECT_TRUE(outcome.available) << outcome.unavailable;

  // The same sums under the little-endian magic number are a log with no valid frame.
  putBigEndian32(log, 0, 0x377f0682);
  writeFile(copy + "-wal", log);
  const std::optional<LogPosition> misread = readLogPosition(copy, kLongAfter);
  // The header can still be recognized, so there is a position, but it counts no frames because no
  // checksum agrees.
  ASSERT_TRUE(misread.has_value());
  EXPECT_EQ(misread->frames, 0u);
}

// The frames a read resuming after a known start finds must be those a read from the
// first frame finds (page numbers, database sizes, the running checksum after the last),
// whatever happened to the log since; and while the log still starts as known, the bytes
// of the frames before the last known one are not read again.
TEST(LogFrames, ResumeAfterAKnownStartAsAReadFromTheFirstFrame) {
  constexpr std::uint64_t kFrameBytes = 24 + 4096;
  struct ResumeCase {
    // `change` may alter the files, the known start or both. The start is handed over by
    // reference, so that a case can make it wrong.
    const char* name;
    // Changes the log (or what is known of it) after the start is known.
    std::function<void(LogDatabase&, KnownLogStart&)> change;
    bool resumes;  // the known start still stands, so only later frames are read
  };
  const std::vector<ResumeCase> cases{
      {"nothing was written since", [](LogDatabase&, KnownLogStart&) {}, true},
      {"another connection committed since",
       [](LogDatabase& db, KnownLogStart&) {
         sqlite3* other = nullptr;
         ASSERT_EQ(sqlite3_open(db.path().c_str(), &other), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(other, "INSERT INTO session VALUES('second', 't', 2)", nullptr,
                                nullptr, nullptr),
                   SQLITE_OK);
         // The first connection is still open, so closing this one neither checkpoints nor deletes
         // the log.
         sqlite3_close(other);
         db.run("INSERT INTO session VALUES('first again', 't', 3)");
       },
       true},
      {"the last frame is torn",
       [](LogDatabase& db, KnownLogStart&) {
         db.run("INSERT INTO session VALUES('torn', 't', 1)");
         const std::string log = db.path() + "-wal";
         // The cut of 1000 bytes is shorter than a frame of 4120, so the last frame alone loses
         // its end.
         std::filesystem::resize_file(log, std::filesystem::file_size(log) - 1000);
       },
       true},
      {"a frame that does not sum up follows",
       [](LogDatabase& db, KnownLogStart&) {
         db.run("INSERT INTO session VALUES('late', 't', 1)");
         const std::string log = readFile(db.path() + "-wal");
         // The copied frame has the right salts, but its checksum was computed for an earlier
         // place in the chain, so it does not sum up after itself and must not be counted.
         writeFile(db.path() + "-wal", log + log.substr(log.size() - kFrameBytes));
       },
       true},
      {"the log restarted under new salts",
       [](LogDatabase& db, KnownLogStart&) {
         db.run("PRAGMA wal_checkpoint(TRUNCATE)");
         db.run("INSERT INTO session VALUES('restarted', 't', 1)");
       },
       false},
      {"a checkpoint truncated the log",
       [](LogDatabase& db, KnownLogStart&) { db.run("PRAGMA wal_checkpoint(TRUNCATE)"); }, false},
      {"the known frames reach past the log",
       [](LogDatabase&, KnownLogStart& known) { known.frames += 5; }, false},
      {"the last known frame no longer sums to the known checksum",
       [](LogDatabase& db, KnownLogStart& known) {
         // The damage is in the last known frame, the one a resumed read checks its start against.
         // The known start must be given up, and the result is the shorter log that a full read
         // finds.
         flipByte(db.path() + "-wal", 32 + (known.frames - 1) * kFrameBytes + 24 + 100);
       },
       false},
      {"the known checksum is another log's",
       [](LogDatabase& db, KnownLogStart& known) {
         // The log itself is whole and only the knowledge of it is wrong, so reading again from
         // the first frame must still find all the frames, including the new one.
         known.checksum.second ^= 1;
         db.run("INSERT INTO session VALUES('late', 't', 1)");
       },
       false},
  };
  for (const ResumeCase& test : cases) {
    SCOPED_TRACE(test.name);
    LogDatabase database;
    database.fill(3, 3);
    const LogPosition position = database.position();
    // With at least two frames the first is not also the last known one, so the byte flipped in it
    // below lies in a part that a resumed read does not need.
    ASSERT_GE(position.frames, 2u);
    KnownLogStart known{position.salt1, position.salt2, position.frames,
                        {position.checksum1, position.checksum2}};
    test.change(database, known);
    const std::string logPath = database.path() + "-wal";
    const UniqueFd log(::open(logPath.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(log.valid());
    // The full read has to come before the flip, which would end it at the first frame.
    const std::optional<LogFrames> expected = readLogFrames(log.get());
    // The first frame's page bytes, were they read again, would end the walk there.
    if (test.resumes) flipByte(logPath, 32 + 24 + 100);
    const std::optional<LogFrames> resumed = readLogFramesAfter(log.get(), known);
    // Both must also agree that there is no log to read, as can happen after a truncating
    // checkpoint; nothing is left to compare then.
    ASSERT_EQ(resumed.has_value(), expected.has_value());
    if (!expected) continue;
    EXPECT_EQ(resumed->header.salt1, expected->header.salt1);
    EXPECT_EQ(resumed->header.salt2, expected->header.salt2);
    ASSERT_EQ(resumed->frames.size(), expected->frames.size());
    if (test.resumes) {
      EXPECT_GE(expected->frames.size(), known.frames);
    }
    for (std::size_t i = 0; i < expected->frames.size(); ++i) {
      EXPECT_EQ(resumed->frames[i].page, expected->frames[i].page) << "frame " << i + 1;
      EXPECT_EQ(resumed->frames[i].databasePages, expected->frames[i].databasePages)
          << "frame " << i + 1;
    }
    // The running checksum is what the next resumed read starts from, so it must match even where
    // the frames are already equal.
    EXPECT_EQ(resumed->checksumAfter(resumed->frames.size()),
              expected->checksumAfter(expected->frames.size()));
  }
}

TEST(LogPosition, RoundTripsThroughJsonAndRejectsAnythingElse) {
  LogPosition position;
  // The largest unsigned 64-bit value, like the two 32-bit values with their top bit set below,
  // would come back changed if it passed through a signed type.
  position.device = std::numeric_limits<std::uint64_t>::max();
  position.inode = 1234567890123ull;
  position.size = 20 << 20;
  // Times of this size have more digits than a double keeps exactly, so a field stored as a
  // floating-point number would fail the comparison.
  position.modifiedNanoseconds = 1'765'000'000'123'456'789;
  position.changedNanoseconds = 1'765'000'001'000'000'000;
  position.pageSize = 4096;
  position.salt1 = 0xffffffffu;
  position.salt2 = 7;
  position.frames = 1000;
  position.checksum1 = 0x80000000u;
  position.checksum2 = 3;
  const Json json = position.toJson();
  EXPECT_EQ(LogPosition::fromJson(json), position);
  // Goes through the written text as well, where numbers are printed and parsed again.
  EXPECT_EQ(LogPosition::fromJson(Json::parse(json.dump())), position);

  struct Reject {
    const char* name;
    std::function<void(Json&)> spoil;
  };
  // Each entry spoils one thing in an otherwise valid object, so a rejection can be put down to
  // it. The value for salt2 is 2 to the power of 32, one more than the field can hold.
  const std::vector<Reject> rejects{
      {"a missing field", [](Json& j) { j.erase("frames"); }},
      {"a negative field", [](Json& j) { j["size"] = -1; }},
      {"a text field", [](Json& j) { j["salt1"] = "7"; }},
      {"a fraction", [](Json& j) { j["checksum1"] = 1.5; }},
      {"a 32-bit field out of range", [](Json& j) { j["salt2"] = 4294967296ull; }},
      {"a signed field out of range",
       [](Json& j) { j["modified_ns"] = std::numeric_limits<std::uint64_t>::max(); }},
      {"not an object",
       [](Json& j) {
         j = Json::array({1, 2});
       }},
  };
  for (const Reject& reject : rejects) {
    SCOPED_TRACE(reject.name);
    // A fresh copy for each case keeps the damage of one from hiding in the next.
    Json spoiled = json;
    reject.spoil(spoiled);
    EXPECT_FALSE(LogPosition::fromJson(spoiled).has_value());
  }
}

}  // namespace
}  // namespace orvanel::knowledge::sqlite_log
