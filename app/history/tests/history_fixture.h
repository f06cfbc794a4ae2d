// What the history tests share: a store on a scratch folder, entries made in one line,
// and a second SQLite connection that reads the database as the shell would.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/history/history_store.h"
#include "base/environment.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::history_testing {

// 2026-03-02T10:00:00Z and 09:00:00Z.
inline constexpr double kT0 = 1772445600;
inline constexpr double kT9 = 1772442000;

// Sets the process's time zone for the test's calendar.
inline void useTimeZone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

inline HistoryEntry entry(double ts, std::string app, std::optional<std::string> window, std::string text,
                          std::optional<std::string> bundle = std::nullopt,
                          std::optional<std::string> url = std::nullopt) {
  return HistoryEntry{ts, std::move(app), std::move(text), std::move(window), std::move(url), std::move(bundle)};
}

// A store on `folder` in a test-mode environment; `limit` bounds the backfill.
inline std::unique_ptr<HistoryStore> makeStore(const std::string& folder, const std::string& home,
                                               std::optional<std::int64_t> limit = std::nullopt,
                                               Trace trace = {}) {
  Environment environment;
  environment["CORVANTIS_TEST"] = "1";
  Result<std::unique_ptr<HistoryStore>> made =
      HistoryStore::create(StoreSafety(environment, resolveProgramFolders(Program::kApp, environment, home).data),
                           folder, home, limit, std::move(trace));
  EXPECT_TRUE(made.ok());
  return made ? std::move(made).value() : nullptr;
}

// Runs SQL on its own connection; every row's cells joined by "|", NULL as "NULL".
inline std::vector<std::string> rows(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "open " << database;
    sqlite3_close(db);
    return out;
  }
  sqlite3_busy_timeout(db, 5000);
  const char* tail = sql.c_str();
  while (tail != nullptr && *tail != '\0') {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, tail, -1, &statement, &tail) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
      break;
    }
    if (statement == nullptr) break;
    int result = 0;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) line += "|";
        const unsigned char* text = sqlite3_column_text(statement, i);
        line += text == nullptr ? "NULL" : std::string(reinterpret_cast<const char*>(text));
      }
      out.push_back(line);
    }
    if (result != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return out;
}

// A store in a fresh folder "h" under a scratch home, in UTC.
class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() {
    useTimeZone("UTC");
    store_ = makeStore(folder(), temp_.path("home"));
  }
  std::string folder() const { return temp_.path("h"); }
  std::string database() const { return temp_.path("h/history.sqlite"); }
  std::vector<std::string> query(const std::string& sql) const { return rows(database(), sql); }
  bool append(const HistoryEntry& e) {
    HistoryResult<bool> appended = store_->append(e);
    EXPECT_TRUE(appended.ok()) << (appended ? "" : appended.error().message);
    return appended && appended.value();
  }

  test_support::TempDirectory temp_;
  std::unique_ptr<HistoryStore> store_;
};

}  // namespace orvanel::app::history_testing
