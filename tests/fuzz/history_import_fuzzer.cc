// Fuzzes what the history store does with outside text: the input is an older JSON-lines
// history file that the store imports on open (every line an entry or skipped), and each
// imported entry's app, window and address go through the document keys and cleaned
// titles of the segment backfill. The open must succeed, every stored entry must have a
// segment, and the search words, match expression and excerpt of the input must hold
// their bounds.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/history/history_store.h"
#include "base/environment.h"
#include "base/utf8.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;

std::int64_t scalar(const std::string& database, const char* sql) {
  sqlite3* db = nullptr;
  std::int64_t value = -1;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  const std::string folder = fuzz::scratch() / "history";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  fuzz::scratchFile("history/a.jsonl", input);
  {
    const UserFolder data = resolveProgramFolders(Program::kApp, {}, fuzz::scratch() / "home").data;
    Result<std::unique_ptr<HistoryStore>> store = HistoryStore::create(StoreSafety(Environment{}, data), folder);
    fuzz::require(store.ok(), "the store refuses a scratch folder");
    const HistoryStatus opened = store.value()->open();
    fuzz::require(opened.ok(), "an open with a legacy file failed");
    fuzz::require(store.value()->segmentsReady(), "the backfill did not finish");
  }
  const std::string database = folder + "/history.sqlite";
  fuzz::require(scalar(database, "SELECT count(*) FROM entries WHERE segment_id IS NULL") == 0,
                "an imported entry has no segment");
  fuzz::require(scalar(database, "SELECT count(*) FROM imports WHERE name='a.jsonl'") == 1,
                "the legacy file is not recorded");
  fuzz::require(std::filesystem::exists(folder + "/a.jsonl.imported"), "the legacy file was not renamed");

  if (isValidUtf8(input)) {
    for (const std::string& word : HistoryStore::words(input)) {
      fuzz::require(word.size() >= 2, "a search word shorter than two characters");
    }
    const std::string query = HistoryStore::matchQuery(input);
    fuzz::require(query.empty() == HistoryStore::words(input).empty(), "match expression and words disagree");
    const std::string cut = HistoryStore::excerpt(input, input.substr(input.size() / 2), 40);
    fuzz::require(cut.size() <= input.size() && input.find(cut) != std::string_view::npos,
                  "the excerpt is not a piece of the text");
  }
  return 0;
}
