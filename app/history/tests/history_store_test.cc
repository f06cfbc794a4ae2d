// Opening, the owner-only file rules, legacy import, backfill, recording and transactions.
#include "app/history/history_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/history/tests/history_fixture.h"

namespace orvanel::app {
namespace {

using history_testing::entry;
using history_testing::HistoryTest;
using history_testing::kT0;
using history_testing::makeStore;
using history_testing::rows;

std::string modeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%o", info.st_mode & 0777);
  return text;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(HistoryTest, OpenMakesAPrivateCompleteDatabase) {
  ASSERT_TRUE(store_->open().ok());
  EXPECT_TRUE(store_->segmentsReady());
  EXPECT_EQ(modeOf(folder()), "700");
  EXPECT_EQ(modeOf(database()), "600");
  EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type IN ('table','index','trigger') AND name NOT LIKE "
                  "'sqlite_%' AND name NOT LIKE 'entries_fts_%' ORDER BY name"),
            (std::vector<std::string>{"blocks", "blocks_invalidate", "entries", "entries_delete", "entries_fts",
                                      "entries_insert", "entries_segment", "entries_ts", "imports", "segments",
                                      "segments_duration", "segments_start", "segments_task"}));
  EXPECT_EQ(query("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(query("SELECT name FROM imports"), std::vector<std::string>{"segments-v1"});
}

TEST_F(HistoryTest, OpenRepairsAnOpenFolder) {
  ASSERT_EQ(::mkdir(folder().c_str(), 0755), 0);
  ::chmod(folder().c_str(), 0755);
  ASSERT_TRUE(store_->open().ok());
  EXPECT_EQ(modeOf(folder()), "700");
}

TEST_F(HistoryTest, OpenRefusesUnsafeDatabaseFiles) {
  const std::string victim = temp_.write("victim", "victim");
  struct Case {
    const char* name;
    const char* kind;
  };
  const Case cases[] = {{"history.sqlite", "link"},     {"history.sqlite", "fifo"},
                        {"history.sqlite-wal", "link"}, {"history.sqlite-shm", "link"},
                        {"history.sqlite-wal", "fifo"}, {"history.sqlite", "foreign"},
                        {"history.sqlite-shm", "foreign"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.kind);
    if (std::string(c.kind) == "foreign" && ::geteuid() != 0) continue;
    std::filesystem::remove_all(folder());
    ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
    const std::string path = folder() + "/" + c.name;
    if (std::string(c.kind) == "link") {
      ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    }
    if (std::string(c.kind) == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    if (std::string(c.kind) == "foreign") {
      temp_.write(std::string("h/") + c.name, "");
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    std::unique_ptr<HistoryStore> store = makeStore(folder(), temp_.path("home"));
    const HistoryStatus opened = store->open();
    ASSERT_FALSE(opened.ok());
    if (std::string(c.kind) == "link") {
      EXPECT_NE(opened.error().message.find("Too many levels of symbolic links"), std::string::npos);
    }
    EXPECT_EQ(contentOf(victim), "victim");
    // Nothing half open: the next operation tries again and fails the same way.
    EXPECT_FALSE(store->count(0, 1).ok());
  }
}

TEST_F(HistoryTest, OpenRefusesAFolderThatIsALink) {
  const std::string target = temp_.folder("target");
  temp_.link(target, "h");
  EXPECT_FALSE(store_->open().ok());
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST_F(HistoryTest, AFailedOpenLeavesNothingOpenAndTheNextOneSucceeds) {
  temp_.write("h/history.sqlite", std::string(4096, 'x'));
  ::chmod(folder().c_str(), 0700);
  const HistoryResult<std::int64_t> first = store_->count(0, 1);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message, "file is not a database");
  std::filesystem::remove(database());
  const HistoryResult<std::int64_t> second = store_->count(0, 1);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), 0);
}

TEST_F(HistoryTest, AnotherProcessWritingMeanwhileKeepsTheDatabaseSound) {
  ASSERT_TRUE(append(entry(kT0, "Editor", "Doc", "one")));
  const std::string command = "sqlite3 '" + database() +
                              "' \"INSERT INTO entries(ts,app,text) VALUES(1772445700,'Shell','two')\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(append(entry(kT0 + 200, "Editor", "Doc", "three")));
  EXPECT_EQ(query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(query("SELECT count(*) FROM entries"), std::vector<std::string>{"3"});
}

TEST_F(HistoryTest, OldSchemasGainTheirColumnsOnceAndTheirSegments) {
  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  rows(database(),
       "CREATE TABLE entries(id INTEGER PRIMARY KEY, ts REAL, app TEXT, window TEXT, url TEXT, digest TEXT, text "
       "TEXT); CREATE TABLE imports(name TEXT PRIMARY KEY);"
       "INSERT INTO entries(ts,app,window) VALUES(1772445600,'Editor','Doc 1'),(1772445630,'Editor','Doc 1'),"
       "(1772446000,'Editor','Doc 2');");
  ASSERT_TRUE(store_->open().ok());
  store_.reset();
  store_ = makeStore(folder(), temp_.path("home"));
  ASSERT_TRUE(store_->open().ok());
  EXPECT_EQ(query("SELECT count(*) FROM pragma_table_info('entries')"), std::vector<std::string>{"9"});
  EXPECT_EQ(query("SELECT segment_id FROM entries ORDER BY id"), (std::vector<std::string>{"1", "1", "2"}));
}

TEST_F(HistoryTest, TheBackfillRunsInBatchesAndResumes) {
  struct Case {
    int rows;
    std::vector<std::string> markerAfterOneBatch;
    bool readyAfterOneBatch;
  };
  const Case cases[] = {
      {5000, {"segments-v1@1772450599@5000"}, false},
      {5001, {"segments-v1@1772450599@5000"}, false},
      {4999, {"segments-v1", "segments-v1@1772450598@4999"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    store_.reset();
    std::filesystem::remove_all(folder());
    ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
    rows(database(),
         "CREATE TABLE entries(id INTEGER PRIMARY KEY, ts REAL, app TEXT, window TEXT, url TEXT, digest TEXT, text "
         "TEXT); CREATE TABLE imports(name TEXT PRIMARY KEY);"
         "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i<" +
             std::to_string(c.rows - 1) +
             ") INSERT INTO entries(ts,app,window) SELECT 1772445600+i,'Editor','W' FROM c;");
    store_ = makeStore(folder(), temp_.path("home"), 1);
    ASSERT_TRUE(store_->open().ok());
    EXPECT_EQ(store_->segmentsReady(), c.readyAfterOneBatch);
    EXPECT_EQ(query("SELECT name FROM imports ORDER BY name"), c.markerAfterOneBatch);
    if (!c.readyAfterOneBatch) {
      const HistoryResult<bool> refused = store_->append(entry(kT0 + 9000, "Editor", "W", "x"));
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().message, "History segment migration is incomplete");
      EXPECT_EQ(store_->blocks(kT0).error().message, "History segment migration is incomplete");
    }
    store_ = makeStore(folder(), temp_.path("home"));
    ASSERT_TRUE(store_->open().ok());
    EXPECT_TRUE(store_->segmentsReady());
    EXPECT_EQ(query("SELECT count(*) FROM segments"), std::vector<std::string>{"1"});
    EXPECT_EQ(query("SELECT count(*) FROM entries WHERE segment_id IS NULL"), std::vector<std::string>{"0"});
    EXPECT_EQ(query("SELECT count(*) FROM imports WHERE name='segments-v1'"), std::vector<std::string>{"1"});
  }
}

class HistoryImportTest : public HistoryTest {
 protected:
  HistoryImportTest() {
    ::mkdir(folder().c_str(), 0700);
    store_ = history_testing::makeStore(folder(), temp_.path("home"), std::nullopt,
                                        [this](std::string_view line) { traced_.emplace_back(line); });
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder())) {
      const std::string name = item.path().filename().string();
      if (!name.starts_with("history.sqlite")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> traced_;
};

TEST_F(HistoryImportTest, ImportsLegacyFilesOnceSkippingWhatCannotBeRead) {
  temp_.write("h/a.jsonl",
              "{\"timestamp\":1772445600,\"app\":\"Editor\",\"text\":\"alpha one\"}\n"
              "\n{\"timestamp\":1772445640,\"app\":\"Editor\",\"text\":\"alpha two\",\"window\":null}\n");
  temp_.write("h/b.jsonl",
              "{\"timestamp\":1772445700,\"app\":\"Mail\",\"text\":\"beta\",\"bundle\":\"org.example.mail\"}\n"
              "not json\n{\"timestamp\":1772445730,\"app\":\"Mail\"}\n"
              "{\"timestamp\":1e999,\"app\":\"Mail\",\"text\":\"huge\"}\n"
              "{\"timestamp\":1772445760,\"app\":\"Self\",\"text\":\"own\",\"bundle\":\"org.orvanel.corvantis\"}\n"
              "{\"timestamp\":1772445790,\"app\":\"Mail\",\"text\":\"last\"}");
  temp_.write("h/a.idx.jsonl", "index");
  ASSERT_EQ(::mkfifo((folder() + "/f.jsonl").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((folder() + "/d.jsonl").c_str(), 0700), 0);
  temp_.write("h/target", "target");
  ASSERT_EQ(::symlink((folder() + "/target").c_str(), (folder() + "/l.jsonl").c_str()), 0);

  ASSERT_TRUE(store_->open().ok());
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.jsonl.imported", "b.jsonl.imported", "d.jsonl", "f.jsonl",
                                                 "l.jsonl", "target"}));
  EXPECT_EQ(query("SELECT name FROM imports WHERE name NOT LIKE 'segments-v1@%' ORDER BY 1"),
            (std::vector<std::string>{"a.jsonl", "b.jsonl", "segments-v1"}));
  EXPECT_EQ(query("SELECT text FROM entries ORDER BY ts"),
            (std::vector<std::string>{"alpha one", "alpha two", "beta", "last"}));
  EXPECT_EQ(query("SELECT count(*) FROM entries WHERE segment_id IS NULL"), std::vector<std::string>{"0"});
  EXPECT_EQ(traced_, (std::vector<std::string>{"History import skipped unreadable lines in b.jsonl: 3",
                                               "History import skipped d.jsonl: not a regular file",
                                               "History import skipped f.jsonl: not a regular file",
                                               "History import skipped l.jsonl: not a regular file"}));
  EXPECT_EQ(contentOf(folder() + "/b.jsonl.imported").find("not json") != std::string::npos, true);
}

TEST_F(HistoryImportTest, NeverReplacesAnImportedNameAndSkipsRecordedFiles) {
  temp_.write("h/a.jsonl.imported", "old");
  temp_.write("h/a.jsonl.imported.1", "older");
  temp_.write("h/a.jsonl", "{\"timestamp\":1772445600,\"app\":\"Editor\",\"text\":\"one\"}\n");
  ASSERT_TRUE(store_->open().ok());
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.jsonl.imported", "a.jsonl.imported.1", "a.jsonl.imported.2"}));
  EXPECT_EQ(contentOf(folder() + "/a.jsonl.imported"), "old");

  // A file whose name is recorded already is renamed but not read again.
  store_.reset();
  temp_.write("h/a.jsonl", "{\"timestamp\":1772445900,\"app\":\"Editor\",\"text\":\"two\"}\n");
  store_ = makeStore(folder(), temp_.path("home"));
  ASSERT_TRUE(store_->open().ok());
  EXPECT_EQ(query("SELECT text FROM entries"), std::vector<std::string>{"one"});
  EXPECT_FALSE(std::filesystem::exists(folder() + "/a.jsonl"));
}

TEST_F(HistoryImportTest, WithoutLegacyFilesOnlyIndexesOfImportedFilesGo) {
  temp_.write("h/x.idx.jsonl", "");
  temp_.write("h/x.jsonl.imported", "");
  temp_.write("h/y.idx.jsonl", "");
  ASSERT_TRUE(store_->open().ok());
  EXPECT_EQ(listing(), (std::vector<std::string>{"x.jsonl.imported", "y.idx.jsonl"}));
}

TEST_F(HistoryTest, AppendFoldsRepeatsAndSegmentsByDocument) {
  struct Step {
    HistoryEntry entry;
    bool written;
  };
  const std::optional<std::string> bundle = "org.example.editor";
  const Step steps[] = {
      {entry(kT0, "Editor", "Doc 1", "hello", bundle), true},
      {entry(kT0 + 30, "Editor", "Doc 1", "hello", bundle), false},     // a repeat stretches the segment
      {entry(kT0 + 150, "Editor", "Doc 1", "hello", bundle), false},    // 120 s pause continues
      {entry(kT0 + 270.5, "Editor", "Doc 1", "hello", bundle), true},   // 120.5 s starts a new one
      {entry(kT0 + 260, "Editor", "Doc 1", "hello", bundle), true},     // earlier than the end
      {entry(kT0 + 280, "Editor", "Doc 1", "hello", std::nullopt), true},  // absent against present bundle
      {entry(kT0 + 290, "Editor", "Doc 1", "hello", std::nullopt), false},
      {entry(kT0 + 295, "Self", "x", "own", "org.orvanel.corvantis"), false},
      {entry(kT0 + 300, "Editor", "Doc 1", "x clipboard (copied 5 s ago)", std::nullopt), true},
      {entry(kT0 + 330, "Editor", "Doc 1", "x clipboard (copied 9 s ago)", std::nullopt), false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.entry.timestamp);
    EXPECT_EQ(append(step.entry), step.written);
  }
  EXPECT_EQ(query("SELECT start,end,entry_count,bundle IS NULL FROM segments ORDER BY id"),
            (std::vector<std::string>{"1772445600.0|1772445750.0|1|0", "1772445870.5|1772445870.5|1|0",
                                      "1772445860.0|1772445860.0|1|0", "1772445880.0|1772445930.0|2|1"}));
  EXPECT_EQ(query("SELECT count(*) FROM entries WHERE app='Self'"), std::vector<std::string>{"0"});
}

TEST_F(HistoryTest, TitlesListKeepsTheLastFiveDistinct) {
  const char* titles[] = {"A", "B", "A", "C", "D", "E", "F", ""};
  double ts = kT0;
  for (const char* title : titles) {
    // Same document key: the title changes, the owner does not (a chat app keys by title,
    // so use a web page whose key is its address).
    append(entry(ts, "Browser", title, std::string("text ") + title, std::nullopt, "https://h.test/doc"));
    ts += 10;
    if (std::string(title) == "A" && ts == kT0 + 30) {
      EXPECT_EQ(query("SELECT titles FROM segments"), std::vector<std::string>{R"(["B","A"])"});
    }
  }
  EXPECT_EQ(query("SELECT titles,title FROM segments"), std::vector<std::string>{R"(["A","C","D","E","F"]|)"});
}

TEST_F(HistoryTest, ADeletedLastEntryLetsTheNextObservationBeStored) {
  ASSERT_TRUE(append(entry(kT0, "Editor", "Doc", "same")));
  query("DELETE FROM entries");
  EXPECT_TRUE(append(entry(kT0 + 30, "Editor", "Doc", "same")));
}

TEST(HistoryStoreOwnBundle, IsRefusedEvenWhileTheDatabaseCannotOpen) {
  test_support::TempDirectory temp;
  temp.write("h", "a file where the folder belongs");
  std::unique_ptr<HistoryStore> store = makeStore(temp.path("h"), temp.path("home"));
  const HistoryResult<bool> own = store->append(entry(kT0, "Self", "x", "y", "org.orvanel.corvantis"));
  ASSERT_TRUE(own.ok());
  EXPECT_FALSE(own.value());
  EXPECT_FALSE(store->append(entry(kT0, "Other", "x", "y")).ok());
}

TEST_F(HistoryTest, AFailingInsertLeavesNoSegmentAndNoActiveSegment) {
  ASSERT_TRUE(append(entry(kT0, "Editor", "Doc 1", "one")));
  query("CREATE TRIGGER refuse BEFORE INSERT ON entries BEGIN SELECT RAISE(ABORT,'refused by test'); END;");
  const HistoryResult<bool> failed = store_->append(entry(kT0 + 10, "Mail", "Inbox", "two"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "refused by test");
  EXPECT_FALSE(store_->activeSegment().has_value());
  EXPECT_EQ(query("SELECT count(*) FROM segments"), std::vector<std::string>{"1"});
  query("DROP TRIGGER refuse");
  EXPECT_TRUE(append(entry(kT0 + 20, "Editor", "Doc 1", "three")));
  EXPECT_EQ(query("SELECT count(*) FROM segments"), std::vector<std::string>{"1"});
}

TEST_F(HistoryTest, AnInvalidTimestampIsRefused) {
  const HistoryResult<bool> refused = store_->append(entry(std::nan(""), "Editor", "Doc", "x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Invalid history timestamp");
}

TEST_F(HistoryTest, TransactionsNestAndRollBack) {
  ASSERT_TRUE(append(entry(kT0, "Editor", "Doc", "one")));
  ASSERT_TRUE(store_->activeSegment().has_value());
  // Nested use joins the outer transaction: a second BEGIN would fail.
  HistoryStatus nested = store_->transaction([&]() -> HistoryStatus {
    return store_->transaction([&]() -> HistoryStatus { return store_->execute("DELETE FROM blocks"); });
  });
  EXPECT_TRUE(nested.ok());
  HistoryStatus failed = store_->transaction([&]() -> HistoryStatus {
    if (HistoryStatus done = store_->execute("DELETE FROM entries"); !done) return done;
    return HistoryFailure{"body failed"};
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "body failed");
  EXPECT_FALSE(store_->activeSegment().has_value());
  EXPECT_EQ(query("SELECT count(*) FROM entries"), std::vector<std::string>{"1"});
}

TEST_F(HistoryTest, AFailedBeginRunsNoBody) {
  ASSERT_TRUE(store_->open().ok());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(database().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  bool ran = false;
  const HistoryStatus refused = store_->transaction([&]() -> HistoryStatus {
    ran = true;
    return {};
  });
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(ran);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

}  // namespace
}  // namespace orvanel::app
