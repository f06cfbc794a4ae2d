// Every writer of a path its caller names, aimed at the places it must never write: the
// engine's own logs and stores, a key, an existing file, a relative path and a dangling
// link. One row per writer and target; each leaves the target exactly as it was (same
// file, same bytes) and the audit log holds the refused write's two records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/sha256.h"
#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"
#include "engine/chat/tests/chat_fixtures.h"
#include "engine/chat/tests/chat_test_home.h"
#include "engine/desktop/tests/scene_fixture.h"
#include "engine/dispatch/engine_operations.h"
#include "engine/dispatch/native_engine.h"
#include "engine/front/command_surface.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::engine {
namespace {

// What stands at `path`: nothing, a link and its target, a folder, or a file with its
// inode and bytes (a file replaced by one with the same bytes still shows).
std::string stateOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return "link to " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  if (S_ISDIR(info.st_mode)) return "folder";
  return "file " + std::to_string(info.st_ino) + ": " + test_support::readFile(path);
}

// The error of a command line run's printed document.
Json printedError(const CommandOutcome& outcome) {
  const Result<Json> document = parseJsonDocument(outcome.standardError);
  return document.ok() ? document.value().value("error", Json()) : Json(outcome.standardError);
}

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class CallerNamedWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("logs/audit.jsonl", "");
    ASSERT_EQ(::chmod((folder_ / "logs").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(log_.c_str(), 0600), 0);
    // One session, indexed now so that no later command has anything left to index.
    folder_.write("claude/p/a.jsonl",
                  knowledge::testing::jsonLine(knowledge::testing::claudeRecord(
                      "user", "cl-a", "u1", "The plan", "2026-01-01T00:00:00Z")));
    ASSERT_EQ(run({"memory", "index"}).status, 0);
    ASSERT_EQ(run({"memory", "remember", "note", "Alpha", "--body", "one"}).status, 0);
    ASSERT_EQ(run({"memory", "sync", "keygen", key_}).status, 0);
    const Json ingested =
        engine_.dispatch({{"op", "chat_ingest"}, {"path", folder_.write("in/chat.txt", chat_fixtures::ios24h())}});
    ASSERT_EQ(ingested["ok"], true) << ingested;
    archive_ = ingested["archive_id"];
  }

  CommandOutcome run(const Words& words) {
    return OrvanelCommandSurface::dispatchToolIfRequested(
        words, environment_, resolveProgramFolders(Program::kEngine, environment_), clock_).value();
  }

  SimulatedClock clock_;
  test_support::TempDirectory folder_{"orvanel-writers-"};
  const std::string log_ = folder_ / "logs/audit.jsonl";
  const std::string knowledge_ = folder_ / "knowledge";
  const std::string key_ = folder_ / "keys/sync.key";
  const Environment environment_ = {{"HOME", folder_ / "home"},
                                    {"ORVANEL_DESKTOP", "none"},
                                    {"ORVANEL_AUDIT_PATH", log_},
                                    {"ORVANEL_KNOWLEDGE_HOME", knowledge_},
                                    {"ORVANEL_CHAT_HOME", folder_ / "chats"},
                                    {"ORVANEL_CODEX_SESSIONS_ROOT", folder_ / "codex"},
                                    {"ORVANEL_CLAUDE_PROJECTS_ROOT", folder_ / "claude"},
                                    {"ORVANEL_GROK_SESSIONS_ROOT", folder_ / "grok"},
                                    {"ORVANEL_OPENCODE_DATABASE", folder_ / "oc/opencode.db"},
                                    {"ORVANEL_ANTIGRAVITY_BRAIN_ROOT", folder_ / "ag"}};
  NativeEngine engine_{environment_, {}};
  // A screen to capture, for the capture's writes.
  std::unique_ptr<platform::sim::SimDesktop> screen_ = testing::simulatedDesktop(
      R"({"permissions": {"accessibility": true, "screen_capture": true},
          "displays": [{"bounds": {"x": 0, "y": 0, "width": 8, "height": 8}}]})");
  NativeEngine screenEngine_{environment_, {.desktop = screen_.get()}};
  Json archive_;
};

TEST_F(CallerNamedWriters, RefuseTheEnginesOwnFilesExistingFilesRelativePathsAndLinks) {
  // How one writer is asked to write `target`, the error it answers, and its three refusals.
  struct Writer {
    std::string name;
    std::function<Json(const std::string& target)> write;
    Json ownFile;
    std::string existsCode;      // with "create P: File exists", unless existsMessage says
    std::string existsMessage;
    std::string danglingCode;    // the code for a dangling link when not existsCode
    Json relative;
    std::string operation;  // the registry row it runs through, for an engine operation
  };
  const auto own = [](const std::string& what) {
    return Json{{"code", "invalid_path"}, {"message", what + " may not be one of the engine's own files"}};
  };
  const std::vector<Writer> writers = {
      {"chat-export",
       [&](const std::string& target) {
         return engine_.dispatch({{"op", "chat_export"}, {"id", archive_}, {"format", "csv"},
                                  {"output", target}})["error"];
       },
       own("chat export output"), "chat_export_failed", "", "",
       Json{{"code", "invalid_chat_export"},
            {"message", "chat export requires an archive id and absolute output path"}},
       "chat_export"},
      {"trajectory-record-stop",
       [&](const std::string& target) {
         EXPECT_EQ(engine_.dispatch({{"op", "trajectory_record_start"}})["ok"], true);
         const Json reply = engine_.dispatch({{"op", "trajectory_record_stop"}, {"output", target}});
         EXPECT_TRUE(reply.contains("trajectory"));  // the steps are never lost
         return reply["error"];
       },
       own("trajectory output"), "trajectory_write_failed", "", "",
       Json{{"code", "invalid_trajectory_path"}, {"message", "trajectory output must be absolute"}},
       "trajectory_record_stop"},
      {"capture --output",
       [&](const std::string& target) {
         return screenEngine_.dispatch({{"op", "capture"}, {"output", target}})["error"];
       },
       own("capture output"), "capture_write_failed", "", "",
       Json{{"code", "invalid_path"}, {"message", "capture output must be an absolute path"}},
       "capture"},
      {"fetch --output",
       [&](const std::string& target) {
         // Nothing listens there: every refusal comes before any traffic.
         return printedError(run({"fetch", "fetch", "http://127.0.0.1:9/x", "--output", target}));
       },
       own("fetch output"), "local_tool_failed", "", "",
       Json{{"code", "invalid_path"}, {"message", "fetch output must be an absolute path"}},
       ""},
      {"memory sync export",
       [&](const std::string& target) {
         return printedError(run({"memory", "sync", "export", target, "--key-file", key_}));
       },
       own("sync bundle"), "bundle_write_failed", "", "",
       Json{{"code", "invalid_path"}, {"message", "The sync bundle path must be absolute"}},
       ""},
      {"memory sync export --chunked",
       [&](const std::string& target) {
         return printedError(run({"memory", "sync", "export", target, "--key-file", key_, "--chunked"}));
       },
       own("sync carrier"), "sync_carrier_exists", "Refusing to overwrite a sync carrier",
       "bundle_write_failed",
       Json{{"code", "invalid_path"}, {"message", "Sync carrier path must be absolute"}},
       ""},
      {"sessions translate --output",
       [&](const std::string& target) {
         return printedError(run({"sessions", "translate", "cl-a", "--to", "claude", "--output", target}));
       },
       own("translation output"), "translation_output_exists", "Refusing to overwrite translation output", "",
       Json{{"code", "invalid_path"}, {"message", "Translation output must be an absolute directory"}},
       ""},
      {"memory sync keygen",
       [&](const std::string& target) { return printedError(run({"memory", "sync", "keygen", target})); },
       own("sync key"), "key_exists", "Refusing to overwrite the existing sync key", "key_create_failed",
       Json{{"code", "invalid_path"}, {"message", "The sync key path must be absolute"}},
       ""},
  };

  // Every registry row that writes a caller-named file has its case here.
  std::set<std::string> covered;
  for (const Writer& writer : writers) {
    if (!writer.operation.empty()) covered.insert(writer.operation);
  }
  std::set<std::string> rows;
  for (const Operation* row : engineOperations().callerNamedFileWriters()) rows.emplace(row->name);
  EXPECT_EQ(covered, rows);

  const std::string existing = folder_.write("out/existing.txt", "kept");
  const std::string dangling = folder_ / "out/dangling";
  folder_.link(folder_ / "out/missing", "out/dangling");
  // Sync files go only into owner-only folders.
  ASSERT_EQ(::chmod((folder_ / "out").c_str(), 0700), 0);
  enum class Kind { kOwn, kExists, kDangling, kRelative };
  struct Target {
    std::string name;
    std::string path;
    Kind kind;
  };
  const std::vector<Target> targets = {
      {"the audit log", log_, Kind::kOwn},
      {"the audit log's lock", log_ + ".lock", Kind::kOwn},
      {"the knowledge store", knowledge_ + "/knowledge.sqlite3", Kind::kOwn},
      {"the knowledge store's -wal", knowledge_ + "/knowledge.sqlite3-wal", Kind::kOwn},
      {"the memory log", knowledge_ + "/memory-entries.jsonl", Kind::kOwn},
      {"the sync key", key_, Kind::kExists},
      {"an existing file", existing, Kind::kExists},
      {"a dangling link", dangling, Kind::kDangling},
      {"a relative path", "caller-named-relative.out", Kind::kRelative},
  };
  for (const Writer& writer : writers) {
    for (const Target& target : targets) {
      SCOPED_TRACE(writer.name + " onto " + target.name);
      const std::string before = stateOf(target.path);
      const std::string logBefore = test_support::readFile(log_);
      Json expected;
      switch (target.kind) {
        case Kind::kOwn: expected = writer.ownFile; break;
        case Kind::kRelative: expected = writer.relative; break;
        case Kind::kExists:
        case Kind::kDangling: {
          const bool ownLinkCode = target.kind == Kind::kDangling && !writer.danglingCode.empty();
          expected = Json{{"code", ownLinkCode ? writer.danglingCode : writer.existsCode},
                          {"message", writer.existsMessage.empty()
                                          ? "create " + target.path + ": File exists"
                                          : writer.existsMessage}};
          // A writer that follows the link finds nothing and fails later, in its own words.
          if (ownLinkCode) expected.erase("message");
          break;
        }
      }
      Json error = writer.write(target.path);
      if (!expected.contains("message") && error.is_object()) error.erase("message");
      EXPECT_EQ(error, expected);

      const std::string logAfter = test_support::readFile(log_);
      if (target.path == log_) {
        // The log only grew, by this write's records.
        ASSERT_TRUE(logAfter.starts_with(logBefore));
      } else {
        EXPECT_EQ(stateOf(target.path), before);
      }
      ASSERT_TRUE(logAfter.starts_with(logBefore));
      std::vector<Json> records;
      for (std::size_t start = logBefore.size(); start < logAfter.size();) {
        const std::size_t end = logAfter.find('\n', start);
        records.push_back(Json::parse(logAfter.substr(start, end - start)));
        start = end == std::string::npos ? logAfter.size() : end + 1;
      }
      ASSERT_EQ(records.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i]["phase"], i == 0 ? "intent" : "result");
        EXPECT_EQ(records[i]["output"], target.path);
        EXPECT_EQ(records[i]["ok"], false);
      }
    }
  }
  EXPECT_EQ(stateOf(folder_ / "out/missing"), "nothing");
  EXPECT_EQ(::access("caller-named-relative.out", F_OK), -1);
}

// The audited file operations take none of the engine's own files away and put nothing
// among them, however the path is spelled; the audit log keeps every earlier record.
TEST_F(CallerNamedWriters, FileOperationsKeepOffTheEnginesOwnFilesHoweverSpelled) {
  const std::string f = folder_.path();
  const std::string store = knowledge_ + "/knowledge.sqlite3";
  const std::string chats = f + "/chats";
  const std::string plain = folder_.write("out/plain.txt", "mine");
  folder_.link(f + "/logs", "to-logs");
  folder_.link(knowledge_, "to-knowledge");
  folder_.link(chats, "to-chats");
  // What the own files hold: the log's file (it grows by each refusal's records), the
  // store's file and bytes, and the names in the own folders.
  const auto inode = [](const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto ownState = [&] {
    return std::vector<std::string>{
        std::to_string(inode(log_)),           std::to_string(inode(store)),
        sha256(test_support::readFile(store)), Json(namesIn(chats)).dump(),
        Json(namesIn(knowledge_)).dump(),      Json(namesIn(f + "/logs")).dump()};
  };
  const std::vector<std::string> before = ownState();
  const std::string logBefore = test_support::readFile(log_);

  struct Case {
    std::string name;
    Json request;
    std::string message;
  };
  const std::string tail =
      " one of the engine's own files and folders, which no file operation touches";
  const auto is = [&](const char* key, const std::string& path) {
    return std::string(key) + " " + path + " is" + tail;
  };
  const auto in = [&](const char* key, const std::string& path, const std::string& root) {
    return std::string(key) + " " + path + " lies in " + root + "," + tail;
  };
  const auto via = [&](const char* key, const std::string& path, const std::string& root) {
    return std::string(key) + " " + path + " leads to " + root + "," + tail;
  };
  const std::vector<Case> cases = {
      {"trash the audit log", {{"op", "file_trash"}, {"source", log_}}, is("source", log_)},
      {"trash the audit log through ..",
       {{"op", "file_trash"}, {"source", f + "/out/../logs/audit.jsonl"}},
       is("source", log_)},
      {"trash the audit log through //",
       {{"op", "file_trash"}, {"source", f + "//logs//audit.jsonl"}},
       is("source", log_)},
      {"trash the audit log through a link to its folder",
       {{"op", "file_trash"}, {"source", f + "/to-logs/audit.jsonl"}},
       via("source", f + "/to-logs/audit.jsonl", log_)},
      {"trash the knowledge store",
       {{"op", "file_trash"}, {"source", store}},
       in("source", store, knowledge_)},
      {"move the audit log",
       {{"op", "file_move"}, {"source", log_}, {"destination", f + "/out/moved"}},
       is("source", log_)},
      {"move the knowledge store through a link",
       {{"op", "file_move"},
        {"source", f + "/to-knowledge/knowledge.sqlite3"},
        {"destination", f + "/out/moved"}},
       via("source", f + "/to-knowledge/knowledge.sqlite3", knowledge_)},
      {"copy the audit log out",
       {{"op", "file_copy"}, {"source", log_}, {"destination", f + "/out/copied"}},
       is("source", log_)},
      {"copy into the chats",
       {{"op", "file_copy"}, {"source", plain}, {"destination", chats + "/x.json"}},
       in("destination", chats + "/x.json", chats)},
      {"copy into the knowledge home through ..",
       {{"op", "file_copy"}, {"source", plain}, {"destination", f + "/out/../knowledge/x"}},
       in("destination", knowledge_ + "/x", knowledge_)},
      {"copy into the chats through //",
       {{"op", "file_copy"}, {"source", plain}, {"destination", f + "//chats//x"}},
       in("destination", chats + "/x", chats)},
      {"copy into the chats through a link",
       {{"op", "file_copy"}, {"source", plain}, {"destination", f + "/to-chats/x"}},
       via("destination", f + "/to-chats/x", chats)},
      {"copy over the audit log's next generation",
       {{"op", "file_copy"}, {"source", plain}, {"destination", log_ + ".1"}},
       is("destination", log_ + ".1")},
      {"move into the state folder",
       {{"op", "file_move"},
        {"source", plain},
        {"destination", f + "/home/.local/state/orvanel/x"}},
       in("destination", f + "/home/.local/state/orvanel/x", f + "/home/.local/state/orvanel")},
      {"move into the knowledge home through a link",
       {{"op", "file_move"}, {"source", plain}, {"destination", f + "/to-knowledge/x"}},
       via("destination", f + "/to-knowledge/x", knowledge_)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = engine_.dispatch(c.request);
    EXPECT_EQ(reply["error"], (Json{{"code", "file_precondition_failed"}, {"message", c.message}}));
    EXPECT_EQ(reply["status"], "refused");
    EXPECT_EQ(ownState(), before);
    EXPECT_TRUE(test_support::readFile(log_).starts_with(logBefore));
    EXPECT_EQ(test_support::readFile(plain), "mine");
  }
  // Nothing reached the Trash, and no earlier record left the log.
  EXPECT_FALSE(std::filesystem::exists(f + "/home/.local/share/Trash/files"));
  EXPECT_TRUE(test_support::readFile(log_).starts_with(logBefore));
  const Json read = engine_.dispatch({{"op", "audit_read"}, {"limit", 1000}});
  ASSERT_EQ(read["ok"], true) << read;
  EXPECT_GE(read["entries"].size(), 2 * cases.size());
}

// A link that another user planted in a folder open to everyone leads no write of a path a
// caller names into the folder it points to: each writer refuses the folder on the way,
// as the sync export does.
TEST_F(CallerNamedWriters, FollowNoLinkPlantedInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
  const std::string f = folder_.path();
  const std::string ssh = folder_.folder("victim/.ssh");
  const std::string shared = folder_.folder("shared");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  folder_.link(ssh, "shared/dir");
  ASSERT_EQ(::lchown((shared + "/dir").c_str(), 65534, 65534), 0);
  const std::string plain = folder_.write("out/plain.txt", "mine");
  const std::string why = "dir (errno " + std::to_string(ELOOP) + "): " + shared +
                          "/dir is a link: put a real folder in its place";

  struct Case {
    std::string name;
    std::function<Json()> write;
    Json error;
  };
  const std::vector<Case> cases = {
      {"chat-export --output",
       [&] {
         return engine_.dispatch({{"op", "chat_export"},
                                  {"id", archive_},
                                  {"output", shared + "/dir/x.json"}})["error"];
       },
       {{"code", "invalid_path"},
        {"message", "chat export output path component is unsafe: " + why}}},
      {"file-copy",
       [&] {
         return engine_.dispatch(
             {{"op", "file_copy"}, {"source", plain}, {"destination", shared + "/dir/y"}})["error"];
       },
       {{"code", "file_precondition_failed"},
        {"message", "destination path component is unsafe: " + why}}},
      {"file-move",
       [&] {
         return engine_.dispatch(
             {{"op", "file_move"}, {"source", plain}, {"destination", shared + "/dir/z"}})["error"];
       },
       {{"code", "file_precondition_failed"},
        {"message", "destination path component is unsafe: " + why}}},
      {"trajectory-record-stop --output",
       [&] {
         EXPECT_EQ(engine_.dispatch({{"op", "trajectory_record_start"}})["ok"], true);
         return engine_.dispatch(
             {{"op", "trajectory_record_stop"}, {"output", shared + "/dir/t.json"}})["error"];
       },
       {{"code", "invalid_path"},
        {"message", "trajectory output path component is unsafe: " + why}}},
      {"memory sync export",
       [&] {
         return printedError(
             run({"memory", "sync", "export", shared + "/dir/b.sync", "--key-file", key_}));
       },
       {{"code", "store_path_unsafe"},
        {"message", "The sync bundle path component is unsafe: " + why}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.write(), c.error);
    EXPECT_EQ(namesIn(ssh), std::vector<std::string>{});
    EXPECT_EQ(test_support::readFile(plain), "mine");
  }
}

TEST_F(CallerNamedWriters, WriteANewFileAndAuditIt) {
  ASSERT_EQ(::mkdir((folder_ / "exports").c_str(), 0700), 0);
  const std::string csv = folder_ / "exports/chat.csv";
  const Json exported =
      engine_.dispatch({{"op", "chat_export"}, {"id", archive_}, {"format", "csv"}, {"output", csv}});
  ASSERT_EQ(exported["ok"], true) << exported;
  EXPECT_EQ(test_support::readFile(csv).size(), exported["bytes"].get<std::size_t>());

  const std::string bundle = folder_ / "exports/b.sync";
  ASSERT_EQ(run({"memory", "sync", "export", bundle, "--key-file", key_}).status, 0);
  struct stat info {};
  ASSERT_EQ(::stat(bundle.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Each write (the fixture's key included) left its intent and its successful result; an
  // export without an output
  // writes nothing and leaves no record.
  const std::string log = test_support::readFile(log_);
  EXPECT_EQ(engine_.dispatch({{"op", "chat_export"}, {"id", archive_}})["error"]["code"],
            "invalid_chat_export");
  EXPECT_EQ(test_support::readFile(log_), log);
  Json results = Json::array();
  for (std::size_t start = 0; start < log.size();) {
    const std::size_t end = log.find('\n', start);
    const Json record = Json::parse(log.substr(start, end - start));
    if (record["phase"] == "result") results.push_back({record["operation"], record["output"], record["ok"]});
    start = end == std::string::npos ? log.size() : end + 1;
  }
  EXPECT_EQ(results, Json::array({Json::array({"sync.keygen", key_, true}),
                                  Json::array({"chat_export", csv, true}),
                                  Json::array({"sync.export", bundle, true})}));
}

}  // namespace
}  // namespace orvanel::engine
