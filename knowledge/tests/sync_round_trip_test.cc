// Devices that trade their memory entries by sync, both ways or around a ring, by sealed
// files and by carrier folders: however often they trade and in whichever order, each ends
// holding one entry per entry made anywhere, at its latest version, and never a copy.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "base/sha256.h"
#include "knowledge/commands/command_dispatch.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/tests/stepping_clock.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

enum class Form { sealedFile, carrierFolder };

// One device: a home and knowledge store of its own.
struct Device {
  explicit Device(std::string deviceName)
      : name(std::move(deviceName)), environment(testing::isolatedEnvironment(folder)) {}
  std::string name;
  testing::TempFolder folder;
  Environment environment;
};

class SyncRoundTrips : public ::testing::Test {
 protected:
  // Fresh devices "a", "b", … sharing one key, and nothing made yet.
  void start(std::size_t count) {
    devices_.clear();
    made_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      devices_.push_back(std::make_unique<Device>(std::string(1, static_cast<char>('a' + i))));
    }
    key_ = devices_[0]->folder / "keys/sync.key";
    ASSERT_TRUE(run(device(0), {"sync", "keygen", key_}).ok());
  }

  Device& device(std::size_t index) { return *devices_[index]; }

  // Runs the command words on the device's store. Every device reads one clock that is a
  // second later at each reading, so each version has a time of its own and the later edit
  // is the later time.
  KnowledgeResult<Json> run(Device& on, const Words& words) {
    const KnowledgeRequest request = KnowledgeRequest::read(words);
    if (request.kind == KnowledgeRequest::Kind::kRefused) return request.refusal;
    std::unique_ptr<KnowledgeRuntime> runtime =
        testing::startRuntime(on.environment, on.folder, clock_);
    if (!runtime) return KnowledgeError{"test_failed", "the runtime did not start"};
    return runKnowledgeCommand(*runtime, request);
  }

  // `from` exports all it holds and `to` imports it.
  void send(Device& from, Device& to, Form form) {
    SCOPED_TRACE(from.name + " to " + to.name);
    const std::string path = device(0).folder / ("keys/transfer-" + std::to_string(++transfers_));
    Words exportWords{"sync", "export", path, "--key-file", key_};
    if (form == Form::carrierFolder) exportWords.push_back("--chunked");
    KnowledgeResult<Json> exported = run(from, exportWords);
    ASSERT_TRUE(exported.ok()) << exported.error().code << ": " << exported.error().message;
    KnowledgeResult<Json> imported = run(to, {"sync", "import", path, "--key-file", key_});
    ASSERT_TRUE(imported.ok()) << imported.error().code << ": " << imported.error().message;
  }

  // A new note made on the device, titled `title` (unique in the test).
  void remember(Device& on, const std::string& title) {
    KnowledgeResult<Json> made =
        run(on, {"remember", "note", title, "--body", "made on " + on.name, "--project", "/p"});
    ASSERT_TRUE(made.ok()) << made.error().message;
    made_[title] = made.value()["entry"];
  }

  // A note added on the device to its version of the entry titled `title`, whichever
  // device made it.
  void edit(Device& on, const std::string& title) {
    std::optional<std::string> id;
    for (const MemoryEntry& entry : entriesOf(on)) {
      if (entry.title == title) id = entry.id;
    }
    ASSERT_TRUE(id.has_value()) << title << " is not on " << on.name;
    KnowledgeResult<Json> edited =
        run(on, {"work", "note", *id,
                 "edited on " + on.name + " at " + std::to_string(clock_.wallReadings())});
    ASSERT_TRUE(edited.ok()) << edited.error().message;
    made_[title] = edited.value()["entry"];
  }

  // A project row imported from an older tool into the device's store: the device exports
  // it beside its memory log as a legacy metadata record.
  void insertLegacyProject(Device& on) {
    ASSERT_TRUE(run(on, {"status"}).ok());
    const std::string payload =
        R"({"folder_path":"\/w\/p","id":42,"last_active":"2024-01-01T00:00:00Z","name":"P",)"
        R"("status":"active"})";
    const std::string hash = sha256(std::string("project") + std::string(1, '\0') + payload);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((on.folder / "k/knowledge.sqlite3").c_str(), &db), SQLITE_OK);
    const std::string insert = "INSERT INTO imported_projects VALUES ('" + hash +
                               "','42','P','/w/p','active','" + payload +
                               "','2024-01-01T00:00:00Z','" + std::string(64, 'a') + "')";
    EXPECT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  std::vector<MemoryEntry> entriesOf(Device& on) {
    LocalMemoryStore store(on.folder / "k", kMaximumMemoryLogBytes, kMaximumMemoryRecordBytes,
                           clock_);
    KnowledgeResult<std::vector<MemoryEntry>> entries = store.entries();
    EXPECT_TRUE(entries.ok()) << (entries.ok() ? "" : entries.error().message);
    return entries.ok() ? entries.value() : std::vector<MemoryEntry>{};
  }

  // Every entry the device holds, without the id it has there, sorted: equal lists mean
  // the same entries at the same versions, each as often.
  std::vector<std::string> contentOf(Device& on) {
    std::vector<std::string> content;
    for (const MemoryEntry& entry : entriesOf(on)) {
      Json json = entry.json();
      json.erase("id");
      content.push_back(json.dump());
    }
    std::sort(content.begin(), content.end());
    return content;
  }

  // The latest version of every entry made on any device.
  std::vector<std::string> union_() const {
    std::vector<std::string> content;
    for (const auto& [title, entry] : made_) {
      Json json = entry;
      json.erase("id");
      content.push_back(json.dump());
    }
    std::sort(content.begin(), content.end());
    return content;
  }

  std::vector<std::unique_ptr<Device>> devices_;
  std::string key_;
  // From 2026-01-01T00:00:00Z, one second later at each wall reading.
  testing::SteppingClock clock_ = [] {
    testing::SteppingClock clock;
    clock.wallStep = std::chrono::seconds(1);
    return clock;
  }();
  int transfers_ = 0;
  std::map<std::string, Json> made_;
};

TEST_F(SyncRoundTrips, TwoDevicesSyncingBothWaysHoldExactlyTheUnionOfTheirEntries) {
  struct Case {
    std::string name;
    Form form;
  };
  const Case cases[] = {{"sealed files", Form::sealedFile},
                        {"carrier folders", Form::carrierFolder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(2);
    if (HasFatalFailure()) return;
    Device& a = device(0);
    Device& b = device(1);
    ASSERT_NO_FATAL_FAILURE(remember(a, "a0"));
    ASSERT_NO_FATAL_FAILURE(remember(b, "b0"));
    for (int round = 1; round <= 10; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_NO_FATAL_FAILURE(remember(a, "a" + std::to_string(round)));
      if (round % 2 == 0) {
        ASSERT_NO_FATAL_FAILURE(remember(b, "b" + std::to_string(round)));
      }
      // Edits of an entry on the device that made it and of a copy on its peer, made while
      // the other device still holds the earlier version; in round 6 both edit one entry,
      // and the later edit wins.
      if (round % 3 == 0) {
        ASSERT_NO_FATAL_FAILURE(edit(a, "a1"));
      }
      if (round % 4 == 0) {
        ASSERT_NO_FATAL_FAILURE(edit(a, "b0"));
      }
      if (round == 5) {
        ASSERT_NO_FATAL_FAILURE(edit(b, "a0"));
      }
      if (round == 6) {
        ASSERT_NO_FATAL_FAILURE(edit(b, "a1"));
      }
      // Either side goes first, so a device also receives its own entries back at versions
      // older than the ones it holds.
      if (round % 2 == 0) {
        ASSERT_NO_FATAL_FAILURE(send(a, b, c.form));
        ASSERT_NO_FATAL_FAILURE(send(b, a, c.form));
      } else {
        ASSERT_NO_FATAL_FAILURE(send(b, a, c.form));
        ASSERT_NO_FATAL_FAILURE(send(a, b, c.form));
      }
      ASSERT_EQ(contentOf(a), union_());
      ASSERT_EQ(contentOf(b), union_());
    }
    EXPECT_EQ(contentOf(a).size(), 17u);
  }
}

TEST_F(SyncRoundTrips, DevicesSyncingAroundARingRelayEveryEntryOnce) {
  start(3);
  ASSERT_FALSE(HasFatalFailure());
  Device& a = device(0);
  Device& b = device(1);
  Device& c = device(2);
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(remember(a, "a" + std::to_string(round)));
    ASSERT_NO_FATAL_FAILURE(remember(b, "b" + std::to_string(round)));
    ASSERT_NO_FATAL_FAILURE(remember(c, "c" + std::to_string(round)));
    if (round == 3) {
      ASSERT_NO_FATAL_FAILURE(edit(c, "a1"));
    }
    const Form form = round % 2 == 0 ? Form::carrierFolder : Form::sealedFile;
    ASSERT_NO_FATAL_FAILURE(send(a, b, form));
    ASSERT_NO_FATAL_FAILURE(send(b, c, form));
    ASSERT_NO_FATAL_FAILURE(send(c, a, form));
  }
  // Two more turns around the ring carry the last entries everywhere.
  for (int turn = 0; turn < 2; ++turn) {
    ASSERT_NO_FATAL_FAILURE(send(a, b, Form::sealedFile));
    ASSERT_NO_FATAL_FAILURE(send(b, c, Form::sealedFile));
    ASSERT_NO_FATAL_FAILURE(send(c, a, Form::sealedFile));
  }
  EXPECT_EQ(union_().size(), 12u);
  EXPECT_EQ(contentOf(a), union_());
  EXPECT_EQ(contentOf(b), union_());
  EXPECT_EQ(contentOf(c), union_());
}

TEST_F(SyncRoundTrips, ALegacyRecordNeverComesBackToItsDeviceAsAMemoryEntry) {
  // The receiver keeps the record as a synced entry (and, from a carrier, as a row it then
  // exports too); the device that holds the row never takes it into its log.
  start(2);
  ASSERT_FALSE(HasFatalFailure());
  Device& a = device(0);
  Device& b = device(1);
  ASSERT_NO_FATAL_FAILURE(insertLegacyProject(a));
  ASSERT_NO_FATAL_FAILURE(remember(a, "a1"));
  ASSERT_NO_FATAL_FAILURE(remember(b, "b1"));
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Form form = round % 2 == 0 ? Form::carrierFolder : Form::sealedFile;
    ASSERT_NO_FATAL_FAILURE(send(a, b, form));
    ASSERT_NO_FATAL_FAILURE(send(b, a, form));
    ASSERT_EQ(contentOf(a), union_());
    int legacy = 0;
    for (const MemoryEntry& entry : entriesOf(b)) {
      if (entry.title == "Imported project") ++legacy;
    }
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(contentOf(b).size(), union_().size() + 1);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
