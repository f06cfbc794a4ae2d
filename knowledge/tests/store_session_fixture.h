// StoreSessionFixture: a migrated knowledge store in a temp folder and a writer of
// sessions whose rows the test chooses exactly (message texts, blocks, times, lineage).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge::testing {

// A canonical message dictionary of one role and text, with optional extra members.
inline Json messageDictionary(const std::string& role, const std::string& text,
                              Json extra = Json::object()) {
  Json message{{"role", role}, {"text", text}, {"timestamp", "T-" + role}};
  for (auto& [name, value] : extra.items()) message[name] = value;
  return message;
}

class StoreSessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    KnowledgeResult<SQLiteDatabase> opened = SQLiteDatabase::open(path_, testing::machineClock());
    ASSERT_TRUE(opened.ok());
    database_ = std::make_unique<SQLiteDatabase>(std::move(opened).value());
    ASSERT_TRUE(KnowledgeSchema(*database_).migrate().ok());
  }

  struct Session {
    std::string provider = "claude";
    std::string id = "";
    std::string updatedAt = "2026-01-01T00:00:00Z";
    std::vector<Json> messages = {};
    std::string path = "/t/transcript.jsonl";
    std::string key = "";  // provider:id:path when empty
  };

  // Writes the session row (message_count = the number of messages) and its messages,
  // blocks and full-text rows; returns the key.
  std::string add(const Session& session) {
    const std::string key = session.key.empty()
                                ? session.provider + ":" + session.id + ":" + session.path
                                : session.key;
    KnowledgeStatus written = database_->writeTransaction([&]() -> KnowledgeStatus {
      if (KnowledgeStatus done = database_->execute(
              "INSERT INTO sessions(session_key,provider,session_id,path,cwd,started_at,"
              "updated_at,title,message_count) VALUES(?,?,?,?,?,?,?,?,?)",
              {key, session.provider, session.id, session.path, "/w/" + session.id,
               "2025-12-31T00:00:00Z", session.updatedAt, "Title " + session.id,
               SQLiteValue::integer(static_cast<std::int64_t>(session.messages.size()))});
          !done) {
        return done;
      }
      return CanonicalMessages(*database_).insertCanonicalMessages(session.messages, key);
    });
    EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().message);
    return key;
  }

  TempFolder folder_;
  std::string path_ = folder_ / "knowledge.sqlite3";
  std::unique_ptr<SQLiteDatabase> database_;
};

}  // namespace orvanel::knowledge::testing
