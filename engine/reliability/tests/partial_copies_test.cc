#include "engine/reliability/partial_copies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"
#include "engine/reliability/file_actions.h"
#include "platform/processes/fake_process_table.h"
#include "platform/trash/freedesktop_trash.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;

constexpr char kToken[] = "0123abcd-4567-89ef-0123-456789abcdef";

std::vector<std::string> entriesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PartialCopies, ANameCarriesItsOwnerAndOnlyThatShapeReadsBack) {
  const PartialCopyOwner owner{.pid = 1234, .startSeconds = 1700000000, .startMicroseconds = 42};
  const std::optional<std::string> name = partialCopyName(owner);
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->starts_with(".orvanel-copy-1234-1700000000.000042-")) << *name;
  EXPECT_EQ(name->size(), std::string(".orvanel-copy-1234-1700000000.000042-").size() + 36);
  EXPECT_EQ(partialCopyOwner(*name), owner);

  const std::string head = ".orvanel-copy-";
  const std::string others[] = {
      head + kToken,  // the nameless partials of older versions
      head + "0-1.000000-" + kToken,
      head + "01-1.000000-" + kToken,
      head + "+1-1.000000-" + kToken,
      head + "-1-1.000000-" + kToken,
      head + "1--1.000000-" + kToken,
      head + "1-1.00000-" + kToken,
      head + "1-1.0000000-" + kToken,
      head + "1-1-" + kToken,
      head + "1-1.000000-" + std::string(kToken).substr(1),
      head + "1-1.000000-" + kToken + "x",
      head + "1-1.000000-0123ABCD-4567-89ef-0123-456789abcdef",
      head + "1-1.000000-0123abcd+4567-89ef-0123-456789abcdef",
      head + "99999999999-1.000000-" + kToken,
      "orvanel-copy-1-1.000000-" + std::string(kToken),
  };
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(partialCopyOwner(other));
  }
  EXPECT_EQ(partialCopyOwner(head + "1-0.999999-" + kToken),
            (PartialCopyOwner{.pid = 1, .startSeconds = 0, .startMicroseconds = 999999}));
}

// A fresh partial copy name of the process `pid` started at `seconds`.`micro`.
std::string partialOf(pid_t pid, std::int64_t seconds, std::int64_t micro = 0) {
  return *partialCopyName({.pid = pid, .startSeconds = seconds, .startMicroseconds = micro});
}

TEST(PartialCopies, OnlyThePartialsOfEndedOwnersAreRemoved) {
  platform::FakeProcessTable table;
  table.processes[100].stat = {.startSeconds = 5, .startMicroseconds = 1};
  table.processes[200].stat = {.zombie = true, .startSeconds = 5};
  table.processes[300].stat = {.startSeconds = 9};
  TempDirectory folder;
  enum class Kind { kFile, kFolder, kLink };
  struct Case {
    const char* name;
    std::string entry;
    bool kept;
    Kind kind = Kind::kFile;
  };
  const Case cases[] = {
      {"a live owner", partialOf(100, 5, 1), true},
      {"an owner that is a zombie", partialOf(200, 5), false},
      {"an id reused by a later process", partialOf(300, 5), false},
      {"an owner started a microsecond later", partialOf(100, 5, 2), false},
      {"an id no process carries", partialOf(400, 5), false},
      {"an older nameless partial", std::string(kPartialCopyPrefix) + kToken, true},
      {"a folder of a partial's shape", partialOf(400, 6), true, Kind::kFolder},
      {"a link of a partial's shape", partialOf(400, 7), true, Kind::kLink},
      {"another file", "report.txt", true},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.kind == Kind::kFolder) {
      folder.folder(c.entry);
    } else if (c.kind == Kind::kLink) {
      folder.link(folder / "report.txt", c.entry);
    } else {
      folder.write(c.entry, "partial");
    }
    if (c.kept) expected.push_back(c.entry);
  }
  // Another user's partial of an ended owner stays (only root can make one here).
  const std::string foreignName = partialOf(500, 5);
  const std::string foreign = folder.write(foreignName, "theirs");
  if (::chown(foreign.c_str(), 65534, 65534) == 0) {
    expected.push_back(foreignName);
  } else {
    std::filesystem::remove(foreign);
  }
  std::sort(expected.begin(), expected.end());

  UniqueFd open(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(open.valid());
  removeAbandonedPartialCopies(open.get(), table);
  EXPECT_EQ(entriesIn(folder.path()), expected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / c.entry)), c.kept);
  }
}

// A process that has ended, as the real table knew it while it was still a zombie.
PartialCopyOwner endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  const std::optional<platform::ProcessStat> stat = platform::systemProcessTable().stat(child);
  ::waitpid(child, nullptr, 0);
  return {.pid = child,
          .startSeconds = stat ? stat->startSeconds : 0,
          .startMicroseconds = stat ? stat->startMicroseconds : 0};
}

// A copy or a move into a folder removes the partials a killed copy left there, and never
// those of a copy still at work (this process, as the real process table shows it).
TEST(SystemFileActions, ACopyOrAMoveRemovesThePartialsOfEndedCopiesInItsFolder) {
  TempDirectory folder;
  platform::FreedesktopTrash trash({}, folder / "home");
  SystemFileActions actions(trash, platform::systemProcessTable());
  const PartialCopyOwner ended = endedProcess();
  const PartialCopyOwner live = thisProcessAsOwner(platform::systemProcessTable());
  ASSERT_NE(live.startSeconds, 0);
  for (const char* op : {"copy", "move"}) {
    SCOPED_TRACE(op);
    const std::string into = folder.folder(std::string("into-") + op);
    const std::string abandoned = *partialCopyName(ended);
    const std::string working = *partialCopyName(live);
    folder.write(std::string("into-") + op + "/" + abandoned, "left by a killed copy");
    folder.write(std::string("into-") + op + "/" + working, "being written");
    const std::string source = folder.write(std::string("s-") + op, "content");
    const FileActionResult<void> done = std::string(op) == "copy"
                                            ? actions.copy(source, into + "/d")
                                            : actions.move(source, into + "/d");
    ASSERT_TRUE(done.ok()) << done.error().message;
    std::vector<std::string> left{working, "d"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entriesIn(into), left);
  }
}

}  // namespace
}  // namespace orvanel::engine
