// A knowledge home for the session consumer tests: transcripts written by the test,
// sessions stored exactly as the test chooses them, and the command line run on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "knowledge/commands/command_dispatch.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge::testing {

// A Codex "session_meta" record with extra payload members.
inline Json codexMeta(const std::string& id, Json extra = Json::object()) {
  Json payload{{"id", id}, {"cwd", "/w/cx"}};
  for (auto& [name, value] : extra.items()) payload[name] = value;
  return Json{{"timestamp", "2026-01-01T10:00:00Z"}, {"type", "session_meta"}, {"payload", payload}};
}

// A Codex message record; `id` becomes the payload id when not empty.
inline Json codexMessage(const std::string& role, const std::string& text,
                         const std::string& timestamp, const std::string& id = "") {
  Json payload{{"type", "message"},
               {"role", role},
               {"content", Json::array({{{"type", role == "user" ? "input_text" : "output_text"},
                                         {"text", text}}})}};
  if (!id.empty()) payload["id"] = id;
  return Json{{"timestamp", timestamp}, {"type", "response_item"}, {"payload", payload}};
}

class ConsumerHome : public ::testing::Test {
 protected:
  void SetUp() override {
    makeFolders(folder_ / "codex");
    makeFolders(folder_ / "claude/p");
  }

  std::string codexFile(const std::string& name) { return folder_ / ("codex/" + name + ".jsonl"); }

  void writeCodex(const std::string& name, const std::vector<Json>& records) {
    std::string text;
    for (const Json& record : records) text += jsonLine(record);
    writeFile(codexFile(name), text);
  }

  KnowledgeRuntime& runtime() {
    if (!runtime_) runtime_ = startRuntime(isolatedEnvironment(folder_), folder_);
    return *runtime_;
  }

  KnowledgeResult<Json> execute(const Words& words) {
    return executeKnowledgeCommand(runtime(), words);
  }

  Json run(const Words& words) {
    KnowledgeResult<Json> result = execute(words);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().code + ": " + result.error().message);
    return result.ok() ? result.value() : Json();
  }

  // Stores a session without a native source (empty path) whose message dictionaries are
  // written as given; returns its key.
  std::string store(const std::string& id, const std::vector<Json>& messages,
                    const std::string& parent = "", const std::string& metadata = "") {
    SQLiteDatabase& database = runtime().database();
    const std::string key = "test:" + id;
    KnowledgeStatus written = database.writeTransaction([&]() -> KnowledgeStatus {
      if (KnowledgeStatus done = database.execute(
              "INSERT INTO sessions(session_key,provider,session_id,path,cwd,started_at,"
              "updated_at,title,message_count) VALUES(?,?,?,?,?,?,?,?,?)",
              {key, "codex", id, "", "/w/" + id, "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z",
               "Title " + id, SQLiteValue::integer(static_cast<std::int64_t>(messages.size()))});
          !done) {
        return done;
      }
      if (!parent.empty() || !metadata.empty()) {
        if (KnowledgeStatus done = database.execute(
                "INSERT INTO session_lineage(session_key,parent_session_id,metadata_json) "
                "VALUES(?,?,?)",
                {key, parent, metadata});
            !done) {
          return done;
        }
      }
      return CanonicalMessages(database).insertCanonicalMessages(messages, key);
    });
    EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().message);
    return key;
  }

  // One text block; the message's searchable text as the readers make it.
  static Json textMessage(std::int64_t ordinal, const std::string& role, const std::string& text,
                          const std::string& timestamp = "2026-01-01T10:00:00Z") {
    return Json{{"id", "m" + std::to_string(ordinal)},
                {"ordinal", ordinal},
                {"timestamp", timestamp},
                {"role", role},
                {"text", "text\n" + text},
                {"blocks", Json::array({{{"ordinal", 0}, {"kind", "text"}, {"text", text}}})}};
  }

  TempFolder folder_;
  std::unique_ptr<KnowledgeRuntime> runtime_;
};

// The error of a command that must fail.
inline std::string errorOf(const KnowledgeResult<Json>& result) {
  return result.ok() ? "(succeeded)" : result.error().code + ": " + result.error().message;
}

}  // namespace orvanel::knowledge::testing
