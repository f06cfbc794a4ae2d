// The knowledge database handle: opening under the owner-only rules, statements, typed
// rows, transactions.
#include "knowledge/store/sqlite_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

// Gives each test a path in its own temporary folder. No database exists there until a test opens
// or plants one.
class SQLiteDatabaseTest : public ::testing::Test {
 protected:
  // Moves the handle out of the result, so the test owns the connection. The error's message is
  // read only when opening failed.
  SQLiteDatabase openOrDie() {
    KnowledgeResult<SQLiteDatabase> database = SQLiteDatabase::open(path_, testing::machineClock());
    EXPECT_TRUE(database.ok()) << (database.ok() ? "" : database.error().message);
    return std::move(database).value();
  }

  TempFolder folder_;
  // Built from folder_, which therefore has to be declared before it.
  std::string path_ = folder_ / "knowledge.sqlite3";
};

TEST_F(SQLiteDatabaseTest, CreatesAnOwnerOnlyDatabaseInWriteAheadLogMode) {
  SQLiteDatabase database = openOrDie();
  EXPECT_EQ(testing::modeOf(path_), 0600u);
  EXPECT_EQ(database.storeDirectory(), folder_.path());
  KnowledgeResult<std::optional<std::string>> mode = database.scalar("PRAGMA journal_mode");
  ASSERT_TRUE(mode.ok());
  EXPECT_EQ(mode.value(), "wal");
  EXPECT_EQ(database.integer("PRAGMA foreign_keys").value(), 1);
  // In milliseconds, so a statement waits up to a minute for a lock held by another connection.
  EXPECT_EQ(database.integer("PRAGMA busy_timeout").value(), 60000);
  // Level 1 is NORMAL. durableTransaction() raises it for the length of one transaction.
  EXPECT_EQ(database.integer("PRAGMA synchronous").value(), 1);
}

// An existing file is not refused for being readable by others: opening it takes those rights
// away.
TEST_F(SQLiteDatabaseTest, NarrowsAnExistingOpenFileOfTheUser) {
  testing::runSql(path_, "CREATE TABLE t(x)");
  // Sets the mode outright, so the starting point does not depend on the umask under which the
  // file was made.
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  SQLiteDatabase database = openOrDie();
  EXPECT_EQ(testing::modeOf(path_), 0600u);
}

// Plants something other than a regular file where the database belongs and expects open() to fail
// with an exact code and message. A link is refused with another code than a pipe or a folder.
TEST_F(SQLiteDatabaseTest, RefusesUnsafeEntriesAtTheDatabasePath) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"symbolic link",
       [&](const std::string& path) {
         // The target is a regular file that could be opened, so the refusal is due to the link
         // itself. It lies in the fixture's folder, outside the case's scratch folder, and is
         // still there for the check after the loop.
         testing::writeFile(folder_ / "target", "");
         ASSERT_EQ(::symlink((folder_ / "target").c_str(), path.c_str()), 0);
       },
       "store_path_unsafe",
       "Knowledge store path component is unsafe: knowledge.sqlite3 (errno " + std::to_string(ELOOP) +
           "): PATH is a link, which is never followed here: put what it names in its place"},
      {"named pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "store_file_unsafe",
       "Could not secure the existing Orvanel knowledge database: PATH is not a regular file: move it aside"},
      {"directory", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
       "store_file_unsafe",
       "Could not secure the existing Orvanel knowledge database: PATH is not a regular file: move it aside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that an entry planted by one does not stand in the way of the
    // next.
    TempFolder scratch;
    const std::string path = scratch / "knowledge.sqlite3";
    c.plant(path);
    KnowledgeResult<SQLiteDatabase> database = SQLiteDatabase::open(path, testing::machineClock());
    ASSERT_FALSE(database.ok());
    EXPECT_EQ(database.error().code, c.code);
    // The full path is known only once the scratch folder exists, so the table holds the word PATH
    // and its four characters are replaced here.
    std::string expected = c.message;
    if (const std::size_t at = expected.find("PATH"); at != std::string::npos) expected.replace(at, 4, path);
    EXPECT_EQ(database.error().message, expected);
  }
  // The refused open must not have written through the link: the target is as empty as it was
  // planted.
  EXPECT_EQ(testing::readFile(folder_ / "target"), "");
}

// Needs root, since giving a file to another user is a privileged operation; otherwise the test is
// skipped. Root can open the file whatever its mode, so the refusal has to come from a check of
// the owner.
TEST_F(SQLiteDatabaseTest, RefusesAnotherUsersDatabaseFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
  testing::runSql(path_, "CREATE TABLE t(x)");
  ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);  // nobody
  KnowledgeResult<SQLiteDatabase> database = SQLiteDatabase::open(path_, testing::machineClock());
  ASSERT_FALSE(database.ok());
  EXPECT_EQ(database.error().code, "store_file_unsafe");
  EXPECT_EQ(database.error().message, "Could not secure the existing Orvanel knowledge database: " + path_ +
                                          " is owned by uid 65534, not by you (uid 0): make it yours (chown) or "
                                          "move it aside");
}

// A caller with several statements has to pass them one at a time: the text after the first one is
// dropped without an error.
TEST_F(SQLiteDatabaseTest, ExecuteRunsOnlyTheFirstStatementAndDiscardsRows) {
  SQLiteDatabase database = openOrDie();
  ASSERT_TRUE(database.execute("PRAGMA journal_mode=WAL").ok());
  ASSERT_TRUE(database.execute("CREATE TABLE t(x); CREATE TABLE u(y)").ok());
  EXPECT_EQ(database.integer("SELECT count(*) FROM sqlite_master WHERE name='t'").value(), 1);
  // A count of 0 shows that the second CREATE TABLE never ran, although the call as a whole
  // succeeded.
  EXPECT_EQ(database.integer("SELECT count(*) FROM sqlite_master WHERE name='u'").value(), 0);
}

// Both a statement that does not compile and one given too many values come back as
// database_error, and neither may spoil the connection.
TEST_F(SQLiteDatabaseTest, ReportsSqlErrorsWithSQLitesText) {
  SQLiteDatabase database = openOrDie();
  KnowledgeStatus bad = database.execute("SELECT * FROM missing_table");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "database_error");
  EXPECT_EQ(bad.error().message, "no such table: missing_table");
  // Two values for a single placeholder: the surplus one is an error and is not ignored.
  KnowledgeStatus extra = database.execute("SELECT ?", {"a", "b"});
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(extra.error().code, "database_error");
  // The failed calls left no statement behind: the connection still works.
  EXPECT_EQ(database.integer("SELECT 7").value(), 7);
}

// Text has to be bound and read with its length, since a routine that stops at the first NUL byte
// would cut it short.
TEST_F(SQLiteDatabaseTest, TextHoldingNulRoundTripsByteForByte) {
  SQLiteDatabase database = openOrDie();
  // 11 bytes before the NUL, the NUL itself and 13 after it make 25. The length is given because a
  // string built from the bare literal would end at the NUL.
  const std::string text("tool output\0after the nul", 25);
  ASSERT_TRUE(database.execute("CREATE TABLE t(x TEXT)").ok());
  ASSERT_TRUE(database.execute("CREATE VIRTUAL TABLE f USING fts5(x)").ok());
  ASSERT_TRUE(database.execute("INSERT INTO t(x) VALUES(?)", {SQLiteValue::text(text)}).ok());
  ASSERT_TRUE(database.execute("INSERT INTO f(x) VALUES(?)", {SQLiteValue::text(text)}).ok());
  // The cast makes length() count bytes. On a text value it counts the characters before the first
  // NUL, which would give 11 here.
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      database.query("SELECT x, length(CAST(x AS BLOB)) AS n FROM t");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(rows.value()[0].string("x"), text);
  EXPECT_EQ(rows.value()[0].int64("n"), 25);
  // The word stands behind the NUL byte, so a match shows that the full-text index received the
  // whole text too.
  EXPECT_EQ(database.integer("SELECT count(*) FROM f WHERE f MATCH 'nul'").value(), 1);
}

TEST_F(SQLiteDatabaseTest, QueryReturnsTypedCellsAndRefusesBlobs) {
  SQLiteDatabase database = openOrDie();
  // Columns without a declared type have no affinity, so the values keep the types they were bound
  // with.
  ASSERT_TRUE(database.execute("CREATE TABLE t(a, b, c, d)").ok());
  ASSERT_TRUE(database
                  .execute("INSERT INTO t VALUES(?, ?, ?, ?)",
                           {SQLiteValue::integer(std::numeric_limits<std::int64_t>::min()),
                            SQLiteValue::real(2.5), "text", SQLiteValue::null()})
                  .ok());
  // The last column repeats the name c with the integer from a. The row keeps all five columns,
  // and a lookup by name stops at the first match.
  KnowledgeResult<std::vector<SQLiteRow>> rows = database.query("SELECT a, b, c, d, a AS c FROM t");
  ASSERT_TRUE(rows.ok());
  const SQLiteRow& row = rows.value().at(0);
  EXPECT_EQ(row.columns.size(), 5u);
  EXPECT_EQ(row.int64("a"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(row.string("c"), "text");  // the first of two columns named c
  EXPECT_TRUE(row.isNull("d"));
  EXPECT_EQ(row.values().size(), 5u);

  // No matching row is a success with an empty list, not an error.
  EXPECT_TRUE(database.query("SELECT * FROM t WHERE a = 0").value().empty());

  // The first row is still readable, yet one blob cell in the second makes the whole query fail,
  // so a caller gets no partial result.
  ASSERT_TRUE(database.execute("INSERT INTO t VALUES(1, 1, 'fine', x'00ff')").ok());
  KnowledgeResult<std::vector<SQLiteRow>> withBlob = database.query("SELECT * FROM t");
  ASSERT_FALSE(withBlob.ok());
  EXPECT_EQ(withBlob.error().code, "database_type_unsupported");
  EXPECT_EQ(withBlob.error().message, "SQLite returned an unsupported column type");
}

// Uses a row built by hand, so no database is involved. Reading a cell as the wrong type gives an
// empty string or zero, not an error.
TEST(SQLiteRow, AccessorsNeverConvertTextAndNumbers) {
  SQLiteRow row;
  row.columns = {{"i", SQLiteColumn{std::int64_t{42}}},
                 {"r", SQLiteColumn{3.5}},
                 {"s", SQLiteColumn{std::string("17")}},
                 {"n", SQLiteColumn{nullptr}}};
  struct Case {
    const char* column;
    std::string string;
    std::int64_t int64;
    double real;
    bool isNull;
  };
  // An integer widens to a real, 42 to 42.0, but 3.5 is not cut to an integer and "17" is not
  // parsed. A missing column reads as empty or zero like a null one, but isNull() is true for the
  // null one alone.
  const Case cases[] = {
      {"i", "", 42, 42.0, false}, {"r", "", 0, 3.5, false},       {"s", "17", 0, 0.0, false},
      {"n", "", 0, 0.0, true},    {"missing", "", 0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(row.string(c.column), c.string);
    EXPECT_EQ(row.int64(c.column), c.int64);
    EXPECT_EQ(row.doubleValue(c.column), c.real);
    EXPECT_EQ(row.isNull(c.column), c.isNull);
  }
}

// Covers metadata(), scalar() and integer(). Their fallback values can also mean that the value
// had another type, so a caller who must tell these apart needs query().
TEST_F(SQLiteDatabaseTest, SingleValueReadersTakeOnlyTheirOwnType) {
  SQLiteDatabase database = openOrDie();
  // Created without IF NOT EXISTS, so the success also shows that opening a database does not make
  // this table.
  ASSERT_TRUE(
      database.execute("CREATE TABLE metadata(key TEXT PRIMARY KEY, value TEXT NOT NULL)").ok());
  ASSERT_TRUE(database.execute("INSERT INTO metadata VALUES('empty', ''), ('n', 5)").ok());
  // An absent key gives no value, while a key stored with empty text gives an empty string. The
  // two must stay distinct.
  EXPECT_EQ(database.metadata("absent").value(), std::nullopt);
  EXPECT_EQ(database.metadata("empty").value(), std::optional<std::string>(""));
  // Stored into a TEXT column, 5 has text affinity.
  EXPECT_EQ(database.metadata("n").value(), std::optional<std::string>("5"));

  struct Case {
    const char* sql;
    std::optional<std::string> scalar;
    std::int64_t integer;
  };
  // scalar() accepts text and integer() accepts integers: 12 gives no scalar, '3' gives the
  // integer 0, and 1.5 fits neither. A NULL and a result without rows look the same.
  const Case cases[] = {
      {"SELECT 'x'", "x", 0},           {"SELECT 12", std::nullopt, 12},
      {"SELECT 1.5", std::nullopt, 0},  {"SELECT '3'", "3", 0},
      {"SELECT NULL", std::nullopt, 0}, {"SELECT 1 WHERE 0", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(database.scalar(c.sql).value(), c.scalar);
    EXPECT_EQ(database.integer(c.sql).value(), c.integer);
  }
}

// The body's result decides how the transaction ends: an error undoes its writes and is passed on,
// and a value comes back as it is.
TEST_F(SQLiteDatabaseTest, ReadTransactionRollsBackAFailingBody) {
  SQLiteDatabase database = openOrDie();
  ASSERT_TRUE(database.execute("CREATE TABLE t(x)").ok());
  KnowledgeResult<int> failed = database.readTransaction([&]() -> KnowledgeResult<int> {
    if (KnowledgeStatus done = database.execute("INSERT INTO t VALUES(1)"); !done)
      return done.error();
    // Reached after the insert has succeeded, so the row was in the table until the rollback took
    // it out.
    return KnowledgeError{"body_failed", "stop"};
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "body_failed");
  EXPECT_EQ(database.integer("SELECT count(*) FROM t").value(), 0);

  KnowledgeResult<std::int64_t> counted =
      database.readTransaction([&]() { return database.integer("SELECT count(*) FROM t"); });
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(counted.value(), 0);
  // The transaction is closed again: a new one can begin.
  EXPECT_TRUE(database.execute("BEGIN").ok());
  // SQLite refuses a BEGIN inside an open transaction, so the pair succeeds only if the earlier
  // transactions were ended.
  EXPECT_TRUE(database.execute("COMMIT").ok());
}

// The level must come back to what the caller had set, whether the body succeeds or fails, and not
// to a fixed default. That is why the cases start from both NORMAL and OFF.
TEST_F(SQLiteDatabaseTest, DurableTransactionRestoresTheSyncLevel) {
  struct Case {
    const char* name;
    int levelBefore;
    bool bodyFails;
    std::int64_t rowsAfter;
  };
  const Case cases[] = {
      {"body succeeds at NORMAL", 1, false, 1},
      {"body fails at NORMAL", 1, true, 0},
      {"body succeeds at OFF", 0, false, 1},
      {"body fails at OFF", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder scratch;
    KnowledgeResult<SQLiteDatabase> opened =
        SQLiteDatabase::open(scratch / "k.sqlite3", testing::machineClock());
    ASSERT_TRUE(opened.ok());
    SQLiteDatabase& database = opened.value();
    ASSERT_TRUE(database.execute("CREATE TABLE t(x)").ok());
    // SQLite does not allow the level to change inside a transaction, so durableTransaction() has
    // to raise it before its transaction begins and restore it after the end.
    ASSERT_TRUE(database.execute("PRAGMA synchronous=" + std::to_string(c.levelBefore)).ok());
    // No sync level has this value, so a body that never ran would be noticed below.
    std::int64_t levelInside = -1;
    KnowledgeResult<std::string> result =
        database.durableTransaction([&]() -> KnowledgeResult<std::string> {
          // Read from within the body, the one place where the raised level can be seen.
          levelInside = database.integer("PRAGMA synchronous").value();
          if (KnowledgeStatus done = database.execute("INSERT INTO t VALUES(1)"); !done)
            return done.error();
          if (c.bodyFails) return KnowledgeError{"body_failed", "stop"};
          return std::string("marker");
        });
    EXPECT_EQ(result.ok(), !c.bodyFails);
    EXPECT_EQ(levelInside, 2);  // FULL
    EXPECT_EQ(database.integer("PRAGMA synchronous").value(), c.levelBefore);
    // One row after a commit, none after a rollback: the failing body had already inserted its
    // row.
    EXPECT_EQ(database.integer("SELECT count(*) FROM t").value(), c.rowsAfter);
  }
}

// The digest is written out as 64 lowercase hex digits, two for each of its 32 bytes.
TEST(SQLiteDatabaseDigest, IsLowercaseHexSha256) {
  EXPECT_EQ(SQLiteDatabase::digest("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The explicit length makes this a single zero byte. Without it the string would be empty and
  // the NUL would not be tested.
  EXPECT_EQ(SQLiteDatabase::digest(std::string("\0", 1)),
            "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

}  // namespace
}  // namespace orvanel::knowledge
