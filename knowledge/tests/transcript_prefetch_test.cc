// Index runs whose transcripts are parsed ahead on worker threads: the store they leave,
// rowids included, is the store of a run whose writer parses every file itself.
#include "knowledge/runtime/transcript_prefetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/simulated_clock.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::claudeRecord;
using testing::jsonLine;
using testing::makeFolders;
using testing::TempFolder;
using testing::writeFile;

// Every row of every table of the store, full-text tables and their shadow tables included,
// with rowids where the table has them, as text.
std::string dumpStore(SQLiteDatabase& database) {
  std::string dump;
  KnowledgeResult<std::vector<SQLiteRow>> tables =
      database.query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  EXPECT_TRUE(tables.ok());
  if (!tables) return dump;
  for (const SQLiteRow& table : tables.value()) {
    const std::string name = table.string("name");
    KnowledgeResult<std::vector<SQLiteRow>> columns =
        database.query("SELECT name FROM pragma_table_info(?)", {SQLiteValue::text(name)});
    EXPECT_TRUE(columns.ok());
    if (!columns) return dump;
    std::string cells;
    for (const SQLiteRow& column : columns.value()) {
      cells += ",quote(\"" + column.string("name") + "\")";
    }
    KnowledgeResult<std::vector<SQLiteRow>> rows =
        database.query("SELECT quote(rowid)" + cells + " FROM \"" + name + "\" ORDER BY rowid");
    if (!rows) {  // a table without rowids, in its key's order
      rows = database.query("SELECT " + cells.substr(1) + " FROM \"" + name + "\"");
    }
    EXPECT_TRUE(rows.ok()) << name;
    if (!rows) return dump;
    for (const SQLiteRow& row : rows.value()) {
      // Each store draws its own device id.
      if (name == "metadata" && row.columns.size() > 1 &&
          std::get_if<std::string>(&row.columns[1].second.value) != nullptr &&
          *std::get_if<std::string>(&row.columns[1].second.value) == "'device_id'") {
        continue;
      }
      dump += name;
      for (const auto& [column, cell] : row.columns) {
        const std::string* text = std::get_if<std::string>(&cell.value);
        dump += "|" + (text != nullptr ? *text : std::string("?"));
      }
      dump += "\n";
    }
  }
  return dump;
}

void setModified(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class TranscriptPrefetchTest : public ::testing::Test {
 protected:
  // A run over the corpus into the knowledge home `home`, with `workers` parsing ahead.
  struct Run {
    Json result;
    std::string dump;
  };
  Run index(const std::string& home, std::size_t workers,
            std::function<void(const std::string&)> beforeTake = {}) {
    Environment environment = testing::isolatedEnvironment(folder_);
    environment["ORVANEL_KNOWLEDGE_HOME"] = folder_ / home;
    // Windows small enough that the largest transcripts take several.
    environment["ORVANEL_TRANSCRIPT_WINDOW_BYTES"] = "200000";
    std::unique_ptr<KnowledgeRuntime> runtime = testing::startRuntime(environment, folder_, clock_);
    EXPECT_NE(runtime, nullptr);
    if (runtime == nullptr) return {};
    IncrementalIndexer indexer(*runtime);
    indexer.useParseWorkers(workers, std::move(beforeTake));
    KnowledgeResult<Json> result = indexer.index();
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    if (!result) return {};
    Json answer = result.value();
    answer.erase("database");
    return {answer, dumpStore(runtime->database())};
  }

  // Sets every transcript's modification time, so that both runs store the same times and
  // see every file as settled on the simulated clock.
  void settleEveryFile() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
      if (entry.is_regular_file()) setModified(entry.path().string(), kSettledAt);
    }
  }

  static constexpr std::int64_t kSettledAt = 1600000000;
  TempFolder folder_;
  SimulatedClock clock_;
};

TEST_F(TranscriptPrefetchTest, ARunParsingAheadStoresWhatASerialRunStores) {
  testing::generateFixtures("edges", folder_.path());
  testing::generateFixtures("bulk", folder_.path(), "--bytes 400000 --files 8");
  makeFolders(folder_ / "claude/p");
  makeFolders(folder_ / "codex/2026/03/01");
  // Files that fail, are empty, end without a newline, hold lines that are no JSON, or
  // change between the worker's parse and the writer's turn.
  writeFile(folder_ / "claude/p/empty.jsonl", "");
  writeFile(folder_ / "claude/p/first-record-beyond-the-window.jsonl",
            jsonLine(claudeRecord("user", "wide", "w", std::string(250000, 'w'))));
  writeFile(folder_ / "codex/2026/03/01/rollout-unknown.jsonl", "{\"neither\":1}\n");
  writeFile(folder_ / "claude/p/no-final-newline.jsonl",
            jsonLine(claudeRecord("user", "tail", "t1", "first")) +
                writeJson(claudeRecord("assistant", "tail", "t2", "last")).value());
  writeFile(folder_ / "claude/p/not-json.jsonl",
            "not json\n" + jsonLine(claudeRecord("user", "nj", "n1", "kept")) + "[1]\n");
  // The moving file keeps its size and gets other text and a later time just after a
  // worker parsed it, after the writer read its size and time: the writer reads it again,
  // as a serial run reads the text the file holds when it gets there.
  const std::string moving = folder_ / "claude/p/moving.jsonl";
  const std::string first = jsonLine(claudeRecord("user", "mv", "m1", "one"));
  const std::string second = jsonLine(claudeRecord("user", "mv", "m1", "two"));
  writeFile(moving, second);
  settleEveryFile();

  const Run serial = index("serial", 0);
  ASSERT_FALSE(serial.dump.empty());
  EXPECT_GE(serial.result["failed_files"].get<std::int64_t>(), 2);

  writeFile(moving, first);
  setModified(moving, kSettledAt);
  std::set<std::string> taken;
  const Run parallel = index("parallel", 3, [&](const std::string& file) {
    taken.insert(file);
    if (file == moving) {
      writeFile(moving, second);
      setModified(moving, kSettledAt + 60);
    }
  });
  EXPECT_TRUE(taken.contains(moving));
  EXPECT_GT(taken.size(), 20u);
  EXPECT_EQ(parallel.result, serial.result);
  // Compared whole, shown from the first line that differs.
  const auto [differs, _] = std::mismatch(parallel.dump.begin(), parallel.dump.end(),
                                          serial.dump.begin(), serial.dump.end());
  const std::size_t at = parallel.dump.rfind('\n', differs - parallel.dump.begin()) + 1;
  EXPECT_TRUE(parallel.dump == serial.dump) << parallel.dump.substr(at, 400) << "\n--- serial:\n"
                                            << serial.dump.substr(at, 400);

  // Files the store holds are not parsed ahead: the moving file, now later than stored, is
  // replaced by the writer itself. The failing files fail again as they did.
  taken.clear();
  const Run again = index("parallel", 3, [&](const std::string& file) { taken.insert(file); });
  EXPECT_FALSE(taken.contains(moving));
  EXPECT_EQ(again.result["changed_files"], 1);
  EXPECT_EQ(again.result["failures"], serial.result["failures"]);
}

// A run knows what the store held of a source's files when it came to the source and skips
// a file that still matches it. Once the run has written, a file's row is read afresh: a
// write may have moved it (here the hook moves a stored file's time, as a rekeyed or replaced
// session may), and the file must then be indexed again, as a run reading every row would.
TEST_F(TranscriptPrefetchTest, AFileIsComparedWithItsOwnRowOnceTheRunHasWritten) {
  makeFolders(folder_ / "claude/p");
  const std::string kept = folder_ / "claude/p/c-kept.jsonl";
  writeFile(kept, jsonLine(claudeRecord("user", "kept", "k1", "stays")));
  settleEveryFile();
  Environment environment = testing::isolatedEnvironment(folder_);
  environment["ORVANEL_KNOWLEDGE_HOME"] = folder_ / "k";
  std::unique_ptr<KnowledgeRuntime> runtime = testing::startRuntime(environment, folder_, clock_);
  ASSERT_NE(runtime, nullptr);
  ASSERT_TRUE(IncrementalIndexer(*runtime).index().ok());

  writeFile(folder_ / "claude/p/a-new.jsonl", jsonLine(claudeRecord("user", "a", "a1", "one")));
  writeFile(folder_ / "claude/p/b-new.jsonl", jsonLine(claudeRecord("user", "b", "b1", "two")));
  settleEveryFile();
  SQLiteDatabase& database = runtime->database();
  IncrementalIndexer indexer(*runtime);
  indexer.useParseWorkers(1, [&](const std::string& path) {
    if (path.ends_with("a-new.jsonl")) {
      ASSERT_TRUE(database
                      .execute("UPDATE source_files SET modified=modified-10 WHERE path=?",
                               {SQLiteValue::text(kept)})
                      .ok());
    }
  });
  KnowledgeResult<Json> result = indexer.index();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value()["changed_files"], 3) << result.value().dump();
  EXPECT_EQ(result.value()["unchanged_files"], 0);
  KnowledgeResult<std::vector<SQLiteRow>> row =
      database.query("SELECT modified FROM source_files WHERE path=?", {SQLiteValue::text(kept)});
  ASSERT_TRUE(row.ok());
  ASSERT_EQ(row.value().size(), 1u);
  EXPECT_EQ(row.value()[0].doubleValue("modified"), static_cast<double>(kSettledAt));

  // With nothing written, every file is found unchanged.
  KnowledgeResult<Json> again = IncrementalIndexer(*runtime).index();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value()["unchanged_files"], 3) << again.value().dump();
  EXPECT_EQ(again.value()["changed_files"], 0);
}

}  // namespace
}  // namespace orvanel::knowledge
