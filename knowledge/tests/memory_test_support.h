// What the memory log tests share: a store over a scratch knowledge home with small
// limits and a clock the test sets, and readers of the files it writes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/simulated_clock.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge::testing {

class MemoryStoreTest : public ::testing::Test {
 protected:
  // A store over <scratch>/k; limits default to the system's.
  LocalMemoryStore store(std::int64_t maximumLogBytes = kMaximumMemoryLogBytes,
                         std::int64_t maximumRecordBytes = kMaximumMemoryRecordBytes) {
    return LocalMemoryStore(home_, maximumLogBytes, maximumRecordBytes, clock_);
  }

  // Moves the store's clock to 2026-01-01T00:00:00Z plus `seconds`.
  void setClock(int seconds) {
    clock_.advance(WallTime(std::chrono::seconds(1767225600 + seconds)) - clock_.wallNow());
  }

  std::string log() const { return home_ + "/memory-entries.jsonl"; }
  std::string lockFile() const { return home_ + "/memory-entries.lock"; }
  std::string logBytes() const { return readFile(log()); }
  bool exists(const std::string& path) const {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
  }
  // Writes the log as another program would, mode 0600, the home made first.
  void writeLog(const std::string& bytes) {
    ::mkdir(home_.c_str(), 0700);
    writeFile(log(), bytes);
    ::chmod(log().c_str(), 0600);
  }
  // True when nobody holds the memory lock: an exclusive request that may not wait succeeds.
  bool lockIsFree() const {
    const int fd = ::open(lockFile().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }
  // The names in the knowledge home, sorted.
  std::vector<std::string> homeNames() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(home_, ignored)) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A log record of the given id and update time.
  static std::string record(const std::string& id, const std::string& updatedAt,
                            const std::string& body = "b") {
    return MemoryEntry{id, "note", "/p", "t", body, "accepted", "2020-01-01T00:00:00Z", updatedAt}
               .logRecord() +
           "\n";
  }

  // Outlives every store the test makes; starts at 2026-01-01T00:00:00Z.
  SimulatedClock clock_{std::chrono::seconds(1), WallTime(std::chrono::seconds(1767225600))};
  TempFolder folder_;
  std::string home_ = folder_ / "k";
};

inline void expectError(const KnowledgeError& error, const std::string& code,
                        const std::string& message) {
  EXPECT_EQ(error.code, code);
  EXPECT_EQ(error.message, message);
}

}  // namespace orvanel::knowledge::testing
