// The store connection a long-lived process keeps between runs: handed back only while it
// still reaches the store at its path, safely.
#include "knowledge/runtime/kept_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/stepping_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

class KeptStoreTest : public ::testing::Test {
 protected:
  // Keeps a connection to the store at path_ that has written one row.
  void keepWrittenStore() {
    KnowledgeResult<SQLiteDatabase> opened = SQLiteDatabase::open(path_, testing::machineClock());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    ASSERT_TRUE(opened.value().execute("CREATE TABLE t(x)").ok());
    ASSERT_TRUE(opened.value().execute("INSERT INTO t VALUES(1)").ok());
    kept_.keep(path_, std::move(opened).value());
  }

  bool exists(const std::string& path) const { return std::filesystem::exists(path); }

  TempFolder folder_;
  std::string path_ = folder_ / "knowledge.sqlite3";
  KeptStore kept_;
};

TEST_F(KeptStoreTest, TheKeptConnectionServesTheNextRunWithItsLogInPlace) {
  keepWrittenStore();
  // Still open: its log was neither checkpointed away nor removed when the run ended.
  EXPECT_TRUE(exists(path_ + "-wal"));
  EXPECT_TRUE(exists(path_ + "-shm"));
  const testing::SteppingClock runClock;
  std::optional<SQLiteDatabase> taken = kept_.take(path_, runClock);
  ASSERT_TRUE(taken.has_value());
  EXPECT_GT(taken->totalChanges(), 0) << "a new connection, not the kept one";
  EXPECT_EQ(&taken->clock(), &runClock);
  EXPECT_EQ(testing::sqlText(path_, "SELECT count(*) FROM t"), "1");
  // Taken means no longer kept.
  EXPECT_FALSE(kept_.take(path_, runClock).has_value());
}

TEST_F(KeptStoreTest, AConnectionThatCanNoLongerServeIsClosedInsteadOfHandedBack) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> change;  // between the runs
    std::string takenFor;                                 // the next run's path
  };
  const std::string other = folder_ / "other.sqlite3";
  const std::vector<Case> cases = {
      {"a run for another store", [](const std::string&) {}, other},
      {"the store removed",
       [](const std::string& path) {
         for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
       },
       ""},
      {"the store replaced by another file",
       [&](const std::string& path) {
         testing::runSql(other, "CREATE TABLE u(y)");
         ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
       },
       ""},
      {"the log opened to other users",
       [](const std::string& path) { ASSERT_EQ(::chmod((path + "-wal").c_str(), 0644), 0); }, ""},
      {"the index replaced by a link",
       [&](const std::string& path) {
         ASSERT_EQ(::unlink((path + "-shm").c_str()), 0);
         ASSERT_EQ(::symlink(other.c_str(), (path + "-shm").c_str()), 0);
       },
       ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all(folder_.path());
    std::filesystem::create_directory(folder_.path());
    keepWrittenStore();
    test.change(path_);
    EXPECT_FALSE(kept_.take(test.takenFor.empty() ? path_ : test.takenFor, testing::machineClock())
                     .has_value());
  }
  // The connection refused for another path was closed at once: as the store's last
  // connection it checkpointed and removed the log.
  std::filesystem::remove_all(folder_.path());
  std::filesystem::create_directory(folder_.path());
  keepWrittenStore();
  EXPECT_FALSE(kept_.take(other, testing::machineClock()).has_value());
  EXPECT_FALSE(exists(path_ + "-wal"));
  EXPECT_EQ(testing::sqlText(path_, "SELECT count(*) FROM t"), "1");
}

TEST_F(KeptStoreTest, AConnectionLeftInsideATransactionIsNotKept) {
  KnowledgeResult<SQLiteDatabase> opened = SQLiteDatabase::open(path_, testing::machineClock());
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(opened.value().execute("CREATE TABLE t(x)").ok());
  ASSERT_TRUE(opened.value().execute("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(opened.value().execute("INSERT INTO t VALUES(1)").ok());
  kept_.keep(path_, std::move(opened).value());
  EXPECT_FALSE(kept_.take(path_, testing::machineClock()).has_value());
  // Closed, its transaction rolled back: the store takes another writer at once.
  EXPECT_EQ(testing::sqlText(path_, "SELECT count(*) FROM t"), "0");
}

}  // namespace
}  // namespace orvanel::knowledge
