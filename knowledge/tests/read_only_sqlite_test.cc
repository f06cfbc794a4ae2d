// The read-only connection of the OpenCode reader: text cells, the row and byte budget
// across queries, the checkpoint, transactions, links and the immutable open.
#include "knowledge/opencode/read_only_sqlite.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::runSql;
using testing::TempFolder;

// Opens small SQLite databases through the read-only connection and checks what it returns, what
// it charges to its budget and what it refuses. Queries collect whole rows and draw on one budget
// that lasts as long as the connection, while cursors hand out a row at a time and charge nothing.
// Both call the checkpoint, whose error ends the read. Databases are prepared with runSql or a raw
// SQLite handle, since the connection under test cannot write. The limits built here vary rows,
// total bytes and bytes per cell.
OpenCodeReadLimits limits(std::int64_t rows, std::int64_t resultBytes, std::int64_t cellBytes) {
  return OpenCodeReadLimits{2147483648, rows, resultBytes, cellBytes};
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The order of directory iteration is unspecified, so the names are sorted to make lists
  // comparable.
  std::sort(names.begin(), names.end());
  return names;
}

class ReadOnlySQLiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One row for each kind of value: NULL, integer, text and a blob. The column has no declared
    // type, so SQLite stores each value as given and converts none. The blob's first byte, ff, is
    // never valid in UTF-8.
    runSql(db(), "CREATE TABLE t(v); INSERT INTO t VALUES(NULL),(42),('abc'),(x'ff41');");
  }
  std::string db() const { return folder_ / "oc.db"; }

  ReadOnlySQLite open(OpenCodeReadLimits readLimits = OpenCodeReadLimits::standard(),
                      Checkpoint checkpoint = {}) {
    KnowledgeResult<ReadOnlySQLite> connection =
        ReadOnlySQLite::open(db(), readLimits, std::move(checkpoint));
    // An ASSERT is not possible in a function that returns a value, so a failed open is only
    // recorded here before the value is taken.
    EXPECT_TRUE(connection.ok());
    return std::move(connection).value();
  }

  TempFolder folder_;
};

TEST_F(ReadOnlySQLiteTest, ReadsEveryCellAsTextAndCountsItsBytes) {
  ReadOnlySQLite connection = open();
  KnowledgeResult<std::vector<OpenCodeRow>> rows =
      connection.query("SELECT v FROM t ORDER BY rowid");
  ASSERT_TRUE(rows.ok());
  // The invalid byte ff becomes U+FFFD, which is EF BF BD in UTF-8, and 41 stays "A". The literal
  // is split because "\xBDA" would be read as one longer hex escape.
  const std::vector<OpenCodeRow> expected = {{""}, {"42"}, {"abc"}, {"\xEF\xBF\xBD" "A"}};
  EXPECT_EQ(rows.value(), expected);
  EXPECT_EQ(connection.budget().rows(), 4);
  // Bytes are counted as stored, not as returned: the blob costs 2 although its repaired text has
  // 4 bytes. NULL costs 0, 42 costs its two digits, and the total is 7.
  EXPECT_EQ(connection.budget().bytes(), 0 + 2 + 3 + 2);

  KnowledgeResult<std::vector<OpenCodeRow>> bound =
      connection.query("SELECT v FROM t WHERE v=?", {"abc"});
  ASSERT_TRUE(bound.ok());
  EXPECT_EQ(bound.value(), std::vector<OpenCodeRow>{{"abc"}});
}

TEST_F(ReadOnlySQLiteTest, TheBudgetSpansAllQueriesOfTheConnection) {
  const std::string rowLimit = "OpenCode queries exceeded the aggregate row limit";
  const std::string byteLimit = "OpenCode queries exceeded the aggregate byte limit";
  {
    ReadOnlySQLite connection = open(limits(2, 1000, 1000));
    ASSERT_TRUE(connection.query("SELECT 1").ok());
    ASSERT_TRUE(connection.query("SELECT 2").ok());
    // This query has a single row, well within the limit of 2. It fails because the two earlier
    // queries already used the limit up.
    KnowledgeResult<std::vector<OpenCodeRow>> third = connection.query("SELECT 3");
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error().code, "opencode_result_too_large");
    EXPECT_EQ(third.error().message, rowLimit);
  }
  {
    // A cell of exactly the cell limit passes; one byte more does not.
    ReadOnlySQLite connection = open(limits(100, 1000, 3));
    ASSERT_TRUE(connection.query("SELECT 'abc'").ok());
    KnowledgeResult<std::vector<OpenCodeRow>> larger = connection.query("SELECT 'abcd'");
    ASSERT_FALSE(larger.ok());
    // A cell that is too large gives the same message as a spent total, though only 3 + 4 = 7 of
    // the 1000 bytes would be in use.
    EXPECT_EQ(larger.error().message, byteLimit);
  }
  {
    ReadOnlySQLite connection = open(limits(100, 5, 5));
    ASSERT_TRUE(connection.query("SELECT 'abc'").ok());
    ASSERT_TRUE(connection.query("SELECT 'de'").ok());
    // The first two queries use 3 + 2 = 5 bytes, which is exactly the limit and still allowed. One
    // more byte is too many.
    KnowledgeResult<std::vector<OpenCodeRow>> over = connection.query("SELECT 'f'");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().code, "opencode_result_too_large");
    EXPECT_EQ(over.error().message, byteLimit);
    // NULL costs nothing, even with the budget spent.
    EXPECT_TRUE(connection.query("SELECT NULL").ok());
  }
}

TEST_F(ReadOnlySQLiteTest, TheCheckpointRunsBeforeTheFirstStepAndAfterEachRow) {
  int calls = 0;
  // Zero means never fail: the counter is raised before it is compared, so it is at least 1 by
  // then.
  int failAt = 0;
  ReadOnlySQLite connection = open(OpenCodeReadLimits::standard(), [&]() -> KnowledgeStatus {
    ++calls;
    if (calls == failAt) return KnowledgeError{"index_timeout", "late"};
    return {};
  });
  KnowledgeResult<std::vector<OpenCodeRow>> none = connection.query("SELECT v FROM t WHERE 0");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
  EXPECT_EQ(calls, 1);
  calls = 0;
  ASSERT_TRUE(connection.query("SELECT v FROM t").ok());
  // One call before the first step and one after each of the 4 rows. The query without rows above
  // made only the first of these.
  EXPECT_EQ(calls, 5);
  calls = 0;
  failAt = 2;  // after the first row
  KnowledgeResult<std::vector<OpenCodeRow>> stopped = connection.query("SELECT v FROM t");
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, "index_timeout");
  // The full query charged 4 rows. The stopped one had read its first row, and that row is charged
  // even though the checkpoint then discarded the result.
  EXPECT_EQ(connection.budget().rows(), 4 + 1);
}

// Cursors read cells as query does, may be stepped side by side, charge nothing to the
// budget and stop at the checkpoint's error.
TEST_F(ReadOnlySQLiteTest, CursorsReadRowsOneAtATimeWithoutKeepingThem) {
  int calls = 0;
  int failAt = 0;
  ReadOnlySQLite connection = open(OpenCodeReadLimits::standard(), [&]() -> KnowledgeStatus {
    ++calls;
    if (calls == failAt) return KnowledgeError{"index_timeout", "late"};
    return {};
  });
  KnowledgeResult<ReadOnlySQLite::Cursor> all = connection.cursor("SELECT v FROM t ORDER BY rowid");
  KnowledgeResult<ReadOnlySQLite::Cursor> bound = connection.cursor("SELECT v FROM t WHERE v=?", {"abc"});
  ASSERT_TRUE(all.ok());
  ASSERT_TRUE(bound.ok());
  std::vector<std::string> cells;
  for (;;) {
    KnowledgeResult<const ReadOnlySQLite::RowView*> row = all.value().next();
    ASSERT_TRUE(row.ok());
    // The end of the rows is a success with a null pointer, distinct from an error, so ok() has to
    // be checked first.
    if (row.value() == nullptr) break;
    // Copied before the next step, because SQLite keeps a column's text only until the statement
    // is stepped again.
    cells.emplace_back((*row.value())[0]);
    // Steps the second cursor while the first is halfway, which must not disturb the first one's
    // remaining rows.
    if (cells.size() == 2) {
      KnowledgeResult<const ReadOnlySQLite::RowView*> other = bound.value().next();
      ASSERT_TRUE(other.ok() && other.value() != nullptr);
      EXPECT_EQ((*other.value())[0], "abc");
    }
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"", "42", "abc", "\xEF\xBF\xBD" "A"}));
  EXPECT_EQ(connection.budget().rows(), 0);
  // The call after a row comes at the start of the following next(). The first cursor is run to
  // its end and makes 1 + 4 calls. The second is stepped once and makes 1, because nothing steps
  // past its row.
  EXPECT_EQ(calls, 2 + 4);  // one per statement before its first step, one after each row

  calls = 0;
  failAt = 2;  // after the first row
  KnowledgeResult<ReadOnlySQLite::Cursor> stopped = connection.cursor("SELECT v FROM t");
  ASSERT_TRUE(stopped.ok());
  ASSERT_TRUE(stopped.value().next().ok());
  // The first next() used call 1 and returned its row. This one begins with call 2, the one set to
  // fail, and so returns the error instead of a second row.
  KnowledgeResult<const ReadOnlySQLite::RowView*> late = stopped.value().next();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, "index_timeout");
}

// Opened read-only, SQLite would still write temporary tables; this connection writes
// nothing at all, and never maps the file (a file truncated by its writer would fault).
TEST_F(ReadOnlySQLiteTest, RefusesEveryWriteAndNeverMapsTheFile) {
  ReadOnlySQLite connection = open();
  for (const char* write : {"CREATE TEMP TABLE scratch(x)", "INSERT INTO t VALUES(1)"}) {
    SCOPED_TRACE(write);
    KnowledgeResult<std::vector<OpenCodeRow>> written = connection.query(write);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, "opencode_query_failed");
    EXPECT_EQ(written.error().message, "Could not read the OpenCode database");
  }
  KnowledgeResult<std::vector<OpenCodeRow>> mapped = connection.query("PRAGMA mmap_size");
  ASSERT_TRUE(mapped.ok());
  EXPECT_EQ(mapped.value(), std::vector<OpenCodeRow>{{"0"}});
}

TEST_F(ReadOnlySQLiteTest, QueryFailuresNeverCarrySQLiteTexts) {
  ReadOnlySQLite connection = open();
  // An unknown column fails while the statement is prepared. The DELETE further down prepares well
  // and fails only when it runs, hence the other message. Both texts are fixed, so neither the
  // column name nor SQLite's own wording gets through.
  KnowledgeResult<std::vector<OpenCodeRow>> missing = connection.query("SELECT nope FROM t");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "opencode_query_failed");
  EXPECT_EQ(missing.error().message, "Could not prepare an OpenCode read query");
  KnowledgeResult<std::vector<OpenCodeRow>> write = connection.query("DELETE FROM t");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().message, "Could not read the OpenCode database");
}

TEST_F(ReadOnlySQLiteTest, AFailingBodyIsRolledBackWithItsOwnError) {
  ReadOnlySQLite connection = open();
  KnowledgeResult<int> failed = connection.readTransaction([&]() -> KnowledgeResult<int> {
    // Returning 0 counts as success, so a query that fails here would be caught by the check that
    // the transaction failed.
    if (!connection.query("SELECT 1").ok()) return 0;
    return KnowledgeError{"body_failed", "body"};
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "body_failed");
  // The rollback ended the transaction: a new one can begin.
  KnowledgeResult<int> next = connection.readTransaction([&]() -> KnowledgeResult<int> {
    return static_cast<int>(connection.query("SELECT v FROM t").value().size());
  });
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value(), 4);
}

TEST_F(ReadOnlySQLiteTest, AllQueriesOfOneTransactionSeeOneSnapshot) {
  // With a rollback journal the reader's lock would keep the writer from committing. In WAL mode
  // the insert can commit while the read transaction is open, which this test depends on.
  runSql(db(), "PRAGMA journal_mode=WAL;");
  // A second connection keeps the log in place, as a running OpenCode would.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &writer), SQLITE_OK);
  // sqlite3_open does not touch the file until it is needed. This read makes the second connection
  // really use the database, so the log is not removed when some other connection closes.
  ASSERT_EQ(sqlite3_exec(writer, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  ReadOnlySQLite connection = open();
  KnowledgeResult<std::pair<std::string, std::string>> counts =
      connection.readTransaction([&]() -> KnowledgeResult<std::pair<std::string, std::string>> {
        KnowledgeResult<std::vector<OpenCodeRow>> first = connection.query("SELECT count(*) FROM t");
        if (!first) return first.error();
        // Commits on its own between the two counts, since the writer has no transaction open. The
        // second count must still be 4.
        EXPECT_EQ(sqlite3_exec(writer, "INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        KnowledgeResult<std::vector<OpenCodeRow>> second =
            connection.query("SELECT count(*) FROM t");
        if (!second) return second.error();
        return std::make_pair(first.value()[0][0], second.value()[0][0]);
      });
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts.value().first, "4");
  EXPECT_EQ(counts.value().second, "4");
  // Outside the transaction the connection sees the new row, so the equal counts above came from
  // the snapshot and not from a lost insert.
  EXPECT_EQ(connection.query("SELECT count(*) FROM t").value()[0][0], "5");
  sqlite3_close(writer);
}

TEST_F(ReadOnlySQLiteTest, ALinkAsTheFinalComponentDoesNotOpen) {
  std::filesystem::create_symlink(db(), folder_ / "link.db");
  // The link leads to a valid database, so only the link itself can be the reason for refusal, and
  // both ways of opening must refuse it.
  for (ReadOnlySQLite::OpenMode mode :
       {ReadOnlySQLite::OpenMode::kReadOnly, ReadOnlySQLite::OpenMode::kImmutable}) {
    KnowledgeResult<ReadOnlySQLite> linked =
        ReadOnlySQLite::open(folder_ / "link.db", OpenCodeReadLimits::standard(), {}, mode);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().code, "opencode_open_failed");
    EXPECT_EQ(linked.error().message, "Could not open the OpenCode database read-only");
  }
  KnowledgeResult<ReadOnlySQLite> missing =
      ReadOnlySQLite::open(folder_ / "missing.db", OpenCodeReadLimits::standard(), {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "opencode_open_failed");
}

TEST_F(ReadOnlySQLiteTest, AnImmutableOpenOfALoglessWALDatabaseCreatesNoFile) {
  // URI characters in the folder name must stay part of the path.
  const std::string folder = folder_ / "a?b#c%20 d";
  std::filesystem::create_directory(folder);
  const std::string database = folder + "/opencode.db";
  // When the last connection closes, SQLite folds the log into the database and deletes it, but
  // the file stays marked as WAL. The next check confirms this starting point of one file and no
  // log.
  runSql(database, "PRAGMA journal_mode=WAL; CREATE TABLE t(v); INSERT INTO t VALUES('x');");
  ASSERT_EQ(folderEntries(folder), std::vector<std::string>{"opencode.db"});
  // In a URI the "?" would end the path after "a", the "#" would start a fragment and "%20" would
  // turn into a space, so the wrong file would be looked for unless they are escaped.
  KnowledgeResult<ReadOnlySQLite> connection = ReadOnlySQLite::open(
      database, OpenCodeReadLimits::standard(), {}, ReadOnlySQLite::OpenMode::kImmutable);
  ASSERT_TRUE(connection.ok());
  KnowledgeResult<std::vector<OpenCodeRow>> rows = connection.value().readTransaction(
      [&] { return connection.value().query("SELECT v FROM t"); });
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows.value(), std::vector<OpenCodeRow>{{"x"}});
  // An ordinary open of a WAL database may create its log and shared-memory files even for
  // reading. An immutable one must leave the folder with the single file it had.
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"opencode.db"});
}

}  // namespace
}  // namespace orvanel::knowledge
