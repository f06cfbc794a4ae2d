// The shared SQLite connection: opening, the statement cache's reset rule, the
// transaction wrapper and text by byte length.
#include "base/sqlite/sqlite_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/sqlite/sqlite_text.h"
#include "base/testing/read_only_mount.h"
#include "base/testing/temp_directory.h"

namespace orvanel {
namespace {

using test_support::TempDirectory;

// An error type of the test's own, so that transaction has to convert SQLite errors into the
// caller's type.
struct Failure {
  std::string message;
};

SQLiteConnection openOrDie(const std::string& path) {
  SQLiteResult<SQLiteConnection> opened = SQLiteConnection::open(path);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
  // After a failed open the caller gets a closed connection, whose calls return errors, so the
  // test goes on to fail at its next assertion.
  return opened.ok() ? std::move(opened).value() : SQLiteConnection();
}

// Gives the statement's SQL with its bound values filled in. A parameter without a value appears
// as NULL, which is how the tests see that nothing is still bound.
std::string expanded(sqlite3_stmt* statement) {
  char* text = sqlite3_expanded_sql(statement);
  // SQLite returns null when it runs out of memory or the text grows too long. The buffer belongs
  // to the caller, and sqlite3_free accepts null.
  std::string out = text ? text : "";
  sqlite3_free(text);
  return out;
}

TEST(SQLiteConnection, OpensNeitherThroughALinkNorWithoutAFolder) {
  TempDirectory folder;
  // SQLite takes a zero-length file for an empty database, so the target would open by its own
  // name and only the link can cause the refusal.
  const std::string target = folder.write("target.sqlite", "");
  ASSERT_EQ(::symlink(target.c_str(), (folder / "link.sqlite").c_str()), 0);
  for (const std::string& path : {folder / "link.sqlite", folder / "missing/x.sqlite"}) {
    SCOPED_TRACE(path);
    SQLiteResult<SQLiteConnection> opened = SQLiteConnection::open(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, SQLITE_CANTOPEN);
    EXPECT_FALSE(opened.error().message.empty());
  }
  // A connection that was never opened answers with an error and a fixed message.
  SQLiteConnection closed;
  EXPECT_EQ(closed.execute("SELECT 1").error().message, "SQLite error");
  EXPECT_EQ(closed.cachedStatement("SELECT 1").error().message, "SQLite error");
}

// A database in WAL mode, closed cleanly, on a file system mounted read-only afterwards:
// it is read as it is, and a write fails naming the read-only file system.
TEST(SQLiteConnection, ReadsADatabaseOnAReadOnlyFileSystemAndSaysWhyAWriteFails) {
  TempDirectory folder;
  const std::string path = folder / "store.sqlite";
  {
    // The inner scope closes the connection before the folder turns read-only. Closing the last
    // connection of a WAL database moves the log into the main file and removes the side files, so
    // the row can be read without creating anything.
    SQLiteConnection connection = openOrDie(path);
    ASSERT_TRUE(connection.execute("PRAGMA journal_mode=WAL").ok());
    ASSERT_TRUE(connection.execute("CREATE TABLE t(x TEXT)").ok());
    ASSERT_TRUE(connection.execute("INSERT INTO t VALUES('kept')").ok());
  }
  const std::optional<std::string> said = test_support::textWithFolderReadOnly(folder.path(), [&] {
    SQLiteResult<SQLiteConnection> opened = SQLiteConnection::open(path);
    if (!opened) return "open: " + opened.error().message;
    std::string text;
    SQLiteResult<SQLiteConnection::Statement> read = opened.value().prepare("SELECT x FROM t");
    if (!read) return "read: " + read.error().message;
    if (sqlite3_step(read.value().get()) == SQLITE_ROW) {
      // The column text belongs to the statement, so it is copied into a string of its own.
      text = reinterpret_cast<const char*>(sqlite3_column_text(read.value().get(), 0));
    }
    const SQLiteStatus written = opened.value().execute("INSERT INTO t VALUES('new')");
    if (written) return text + " | written";
    // The comparison prints as 1 when the stored system error is EROFS, which gives the "| 1 " in
    // the expected text.
    return text + " | " + std::to_string(written.error().systemError == EROFS) + " " + written.error().message;
  });
  if (!said) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(*said, "kept | 1 attempt to write a readonly database: Read-only file system");
}

TEST(SQLiteConnection, CachedStatementsAreResetAndClearedAfterEveryUse) {
  TempDirectory folder;
  const std::string path = folder / "cache.sqlite";
  SQLiteConnection connection = openOrDie(path);
  ASSERT_TRUE(connection.execute("CREATE TABLE u(x TEXT UNIQUE)").ok());
  constexpr char kInsert[] = "INSERT INTO u(x) VALUES(?)";

  ASSERT_TRUE(connection.executeCached(kInsert, {"a"}).ok());
  SQLiteStatus duplicate = connection.executeCached(kInsert, {"a"});
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().code, SQLITE_CONSTRAINT);
  EXPECT_NE(duplicate.error().message.find("UNIQUE"), std::string::npos);
  // A failed use leaves the statement reusable and holding no value.
  sqlite3_stmt* insert = connection.cachedStatement(kInsert).value();
  // NULL proves that the bindings were cleared as well, since sqlite3_reset alone would keep the
  // 'a' of the failed insert.
  EXPECT_EQ(expanded(insert), "INSERT INTO u(x) VALUES(NULL)");
  EXPECT_FALSE(sqlite3_stmt_busy(insert));
  ASSERT_TRUE(connection.executeCached(kInsert, {"b"}).ok());
  // The same pointer means that the SQL text found its compiled statement in the cache.
  EXPECT_EQ(connection.cachedStatement(kInsert).value(), insert);

  // A read left in the middle of its rows no longer holds the file once its scope ends:
  // another connection can write at once.
  sqlite3_stmt* select = connection.cachedStatement("SELECT x FROM u WHERE x>?").value();
  {
    CachedStatementReset reset(select);
    // The empty string sorts before 'a' and 'b', so the first step returns a row while another is
    // still to come. A NULL here would match no row, and nothing would be left half read.
    ASSERT_EQ(bindText(select, 1, std::string("")), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
  }
  EXPECT_FALSE(sqlite3_stmt_busy(select));
  EXPECT_EQ(expanded(select), "SELECT x FROM u WHERE x>NULL");
  SQLiteConnection other = openOrDie(path);
  // In SQLite's default journal mode a reader's shared lock keeps another connection from
  // committing, so this insert succeeds only if the read above has ended.
  EXPECT_TRUE(other.execute("INSERT INTO u(x) VALUES('c')").ok());
}

TEST(SQLiteConnection, CachedQueriesAnswerTheirOwnBindingsAndHoldNothingAfterwards) {
  TempDirectory folder;
  const std::string path = folder / "query.sqlite";
  SQLiteConnection connection = openOrDie(path);
  ASSERT_TRUE(connection.execute("CREATE TABLE v(k INTEGER, x TEXT)").ok());
  ASSERT_TRUE(connection.execute("INSERT INTO v VALUES(1,'a'),(2,'b'),(2,'c')").ok());
  constexpr char kSelect[] = "SELECT x FROM v WHERE k=? ORDER BY x";
  struct Case {
    std::int64_t key;
    std::vector<std::string> rows;
  };
  // Key 2 is asked twice, with a one-row key and a key without rows in between. A binding or a row
  // left over from an earlier use would show as a wrong list.
  const Case cases[] = {{2, {"b", "c"}}, {1, {"a"}}, {3, {}}, {2, {"b", "c"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SQLiteResult<std::vector<SQLiteRow>> rows =
        connection.queryCached(kSelect, {SQLiteValue::integer(c.key)});
    ASSERT_TRUE(rows.ok());
    std::vector<std::string> texts;
    for (const SQLiteRow& row : rows.value()) texts.push_back(row.string("x"));
    EXPECT_EQ(texts, c.rows);
  }
  // One compiled statement, reset after its use: another connection may write at once.
  sqlite3_stmt* select = connection.cachedStatement(kSelect).value();
  EXPECT_FALSE(sqlite3_stmt_busy(select));
  EXPECT_EQ(expanded(select), "SELECT x FROM v WHERE k=NULL ORDER BY x");
  SQLiteConnection other = openOrDie(path);
  EXPECT_TRUE(other.execute("INSERT INTO v VALUES(4,'d')").ok());
  // The row just added by the other connection is found, so what is cached is the compiled
  // statement and not its rows.
  EXPECT_EQ(connection.queryCached(kSelect, {SQLiteValue::integer(4)}).value().size(), 1u);
}

TEST(SQLiteConnection, TransactionRunsTheBodyOnceAndRollsBackEveryFailure) {
  TempDirectory folder;
  SQLiteConnection connection = openOrDie(folder / "tx.sqlite");
  ASSERT_TRUE(connection.execute("CREATE TABLE p(id INTEGER PRIMARY KEY)").ok());
  // Deferring the constraint moves its check from the INSERT to the COMMIT, which lets the body
  // succeed and the commit fail.
  ASSERT_TRUE(connection.execute("CREATE TABLE c(p REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)").ok());
  ASSERT_TRUE(connection.execute("PRAGMA foreign_keys=ON").ok());
  auto toFailure = [](const SQLiteError& error) { return Failure{error.message}; };

  struct Case {
    const char* name;
    bool openBefore;          // a transaction is already open, so BEGIN fails
    const char* bodySql;      // what the body writes
    bool bodyFails;           // the body reports its own failure after writing
    std::string error;        // "" for success
    bool bodyRuns;
    // Tells whether the last callback ran. It stays false when BEGIN fails, because the open
    // transaction is then not the one this call started.
    bool rolledBack;
    std::int64_t rowsAfter;
  };
  // The cases share one database, so the row of the first stays for the rest. The value 9 has no
  // parent in p, which is what fails that commit. In the last case the body must not run inside
  // the transaction that was already open.
  const std::vector<Case> cases = {
      {"commits", false, "INSERT INTO p(id) VALUES(1)", false, "", true, false, 1},
      {"body fails", false, "INSERT INTO p(id) VALUES(2)", true, "body", true, true, 1},
      {"commit fails", false, "INSERT INTO c(p) VALUES(9)", false, "FOREIGN KEY constraint failed", true, true, 1},
      {"begin fails", true, "INSERT INTO p(id) VALUES(3)", false,
       "cannot start a transaction within a transaction", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.openBefore) {
      ASSERT_TRUE(connection.execute("BEGIN").ok());
    }
    bool ran = false;
    bool rolledBack = false;
    Result<int, Failure> result = connection.transaction(
        "BEGIN IMMEDIATE",
        [&]() -> Result<int, Failure> {
          ran = true;
          // A failed write is passed on as the body's own error, which leads to the rollback;
          // reaching the return of 7 leads to the commit.
          if (SQLiteStatus wrote = connection.execute(c.bodySql); !wrote) return Failure{wrote.error().message};
          if (c.bodyFails) return Failure{"body"};
          return 7;
        },
        toFailure, [&] { rolledBack = true; });
    // Ends the transaction opened by the test itself, so that the check below finds none open and
    // the count sees only committed rows.
    if (c.openBefore) connection.rollbackQuietly();
    EXPECT_EQ(ran, c.bodyRuns);
    EXPECT_EQ(rolledBack, c.rolledBack);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value(), 7);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.error);
    }
    EXPECT_FALSE(connection.inTransaction());
    // Adding up both tables catches a leftover in either: the 2 written to p, or the 9 written to
    // c, would make the count 2.
    SQLiteResult<std::vector<SQLiteRow>> rows =
        connection.query("SELECT (SELECT COUNT(*) FROM p)+(SELECT COUNT(*) FROM c) AS n");
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows.value().at(0).int64("n"), c.rowsAfter);
  }
}

// A text stored with bytes that are not UTF-8 (a path as the file system names it) is read
// back as stored, so a row found by it can be found again with what was read.
TEST(SQLiteConnection, QueriesReadTextCellsWithEveryByteAsStored) {
  TempDirectory folder;
  SQLiteConnection connection = openOrDie(folder / "bytes.sqlite");
  ASSERT_TRUE(connection.execute("CREATE TABLE s(k TEXT PRIMARY KEY, n INTEGER)").ok());
  // The keys hold a lone 0xFF, a NUL in the middle, a lead byte without its continuation, and
  // valid UTF-8 for comparison. The second needs its explicit length of 3 to keep what follows the
  // NUL.
  const std::vector<std::string> keys = {"codex:cx:/w/a\xFF/b.jsonl", std::string("a\0\xFE", 3),
                                         "\xC3", "caf\xC3\xA9"};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(connection.execute("INSERT INTO s VALUES(?,1)", {SQLiteValue::text(key)}).ok());
    SQLiteResult<std::vector<SQLiteRow>> read =
        connection.query("SELECT k FROM s WHERE k=?", {SQLiteValue::text(key)});
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value().size(), 1u);
    EXPECT_EQ(read.value()[0].string("k"), key);
    std::size_t found = 0;
    // This lookup binds the text as it was read and not the original key, so a byte altered on the
    // way out would find no row.
    ASSERT_TRUE(connection
                    .eachRow("SELECT n FROM s WHERE k=?", {SQLiteValue::text(read.value()[0].string("k"))},
                             [&found](const SQLiteRow&) { return ++found, true; })
                    .ok());
    EXPECT_EQ(found, 1u);
  }
}

TEST(SQLiteText, BindsAndReadsByByteLengthWithAbsentAsNull) {
  TempDirectory folder;
  SQLiteConnection connection = openOrDie(folder / "text.sqlite");
  ASSERT_TRUE(connection.execute("CREATE TABLE t(i INTEGER PRIMARY KEY, x TEXT)").ok());
  // Five bytes: a, NUL, b and the two bytes of one accented letter. A bind or read that stopped at
  // the NUL would give just "a".
  const std::string withNul("a\0b\xc3\xa9", 5);
  // The empty string and the absent value must stay apart in the database, one as '' and the other
  // as NULL.
  const std::vector<std::optional<std::string>> values = {withNul, std::string(), std::nullopt};
  for (std::size_t i = 0; i < values.size(); ++i) {
    sqlite3_stmt* insert = connection.cachedStatement("INSERT INTO t(i,x) VALUES(?,?)").value();
    // Declared inside the loop so that the statement is reset on each pass. SQLite refuses to bind
    // to a statement that has been stepped and not reset.
    CachedStatementReset reset(insert);
    // The index serves as the primary key, so ORDER BY i returns the rows in the order of values.
    ASSERT_EQ(sqlite3_bind_int64(insert, 1, static_cast<std::int64_t>(i)), SQLITE_OK);
    ASSERT_EQ(bindText(insert, 2, values[i]), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
  }
  SQLiteResult<SQLiteConnection::Statement> select = connection.prepare("SELECT x FROM t ORDER BY i");
  ASSERT_TRUE(select.ok());
  for (const std::optional<std::string>& value : values) {
    ASSERT_EQ(sqlite3_step(select.value().get()), SQLITE_ROW);
    EXPECT_EQ(columnText(select.value().get(), 0), value);
    // This reader folds NULL into the empty string, so the last two rows look alike through it;
    // columnText above still tells them apart.
    EXPECT_EQ(columnTextOrEmpty(select.value().get(), 0), value.value_or(""));
  }
}

}  // namespace
}  // namespace orvanel
