#include "engine/reliability/partial_copies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"
#include "engine/reliability/file_actions.h"
#include "platform/processes/process_table.h"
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

UniqueFd openFolder(const std::string& path) {
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(folder.valid()) << path;
  return folder;
}

// A partial of this process, locked for as long as the descriptor stays open, as a copy at
// work holds it.
struct HeldPartial {
  std::string name;
  UniqueFd fd;
};
HeldPartial holdPartial(int folder) {
  HeldPartial held;
  held.fd = createLockedPartialCopy(folder, thisProcessAsOwner(platform::systemProcessTable()),
                                    held.name);
  EXPECT_TRUE(held.fd.valid());
  return held;
}

TEST(PartialCopies, ANewPartialIsOwnerOnlyAndLockedWhileItIsOpen) {
  TempDirectory folder;
  const UniqueFd open = openFolder(folder.path());
  HeldPartial held = holdPartial(open.get());
  EXPECT_TRUE(partialCopyOwner(held.name)) << held.name;
  struct stat info {};
  ASSERT_EQ(::fstat(held.fd.get(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Another open of the same file cannot take the lock.
  const UniqueFd other(::open((folder / held.name).c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  held.fd.reset();
  EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
}

// Whose a partial is, is told by its lock, not by the process id in its name: the id may
// name a live process of another namespace, or a process here that is not the copy.
TEST(PartialCopies, OnlyThePartialsNobodyHoldsLockedAreRemoved) {
  TempDirectory folder;
  const UniqueFd open = openFolder(folder.path());
  const HeldPartial held = holdPartial(open.get());
  const PartialCopyOwner self = thisProcessAsOwner(platform::systemProcessTable());
  enum class Kind { kFile, kFolder, kLink };
  struct Case {
    const char* name;
    std::string entry;
    bool kept;
    Kind kind = Kind::kFile;
  };
  const Case cases[] = {
      {"a partial held locked", held.name, true},
      {"a partial of this live process that nobody holds", partialOf(self.pid, self.startSeconds,
                                                                     self.startMicroseconds),
       false},
      {"a partial naming init", partialOf(1, 5), false},
      {"a partial naming an id no process carries", partialOf(999999999, 5), false},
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
    } else if (c.entry != held.name) {
      folder.write(c.entry, "partial");
    }
    if (c.kept) expected.push_back(c.entry);
  }
  // Another user's partial that nobody holds stays (only root can make one here).
  const std::string foreignName = partialOf(500, 5);
  const std::string foreign = folder.write(foreignName, "theirs");
  if (::chown(foreign.c_str(), 65534, 65534) == 0) {
    expected.push_back(foreignName);
  } else {
    std::filesystem::remove(foreign);
  }
  std::sort(expected.begin(), expected.end());

  removeAbandonedPartialCopies(open.get());
  EXPECT_EQ(entriesIn(folder.path()), expected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / c.entry)), c.kept);
  }
}

// Runs `body` in a child that is process 1 of a new PID namespace, as in a sandbox or a
// container sharing the folder; `body` gets a pipe end on which it reports once ready,
// and one that reaches end of file when this process closes `release`. Nothing (the test
// is skipped) when no PID namespace can be made here.
class InNewPidNamespace {
 public:
  template <typename Body>
  explicit InNewPidNamespace(Body body) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      if (::unshare(CLONE_NEWPID) != 0) ::_exit(2);
      const pid_t first = ::fork();
      if (first == 0) ::_exit(::getpid() == 1 && body(ready[1], release[0]) ? 0 : 1);
      int status = 0;
      ::waitpid(first, &status, 0);
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    ready_ = UniqueFd(ready[0]);
    release_ = UniqueFd(release[1]);
  }
  // True once the body reported ready; false when it ended first.
  bool awaitReady() {
    char byte = 0;
    return ::read(ready_.get(), &byte, 1) == 1;
  }
  // Lets the body end and answers its exit status (2: no namespace could be made).
  int finish() {
    release_.reset();
    int status = 0;
    if (child_ <= 0 || ::waitpid(child_, &status, 0) != child_) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t child_ = -1;
  UniqueFd ready_;
  UniqueFd release_;
};

bool reportReadyAndAwaitRelease(int ready, int release) {
  if (::write(ready, "r", 1) != 1) return false;
  char byte = 0;
  return ::read(release, &byte, 1) == 0;
}

TEST(PartialCopies, ALockIsJudgedAlikeFromAnotherPidNamespace) {
  TempDirectory folder;
  const UniqueFd open = openFolder(folder.path());

  // A copy at work as process 1 of a sandbox; this namespace's process 1 is another one.
  InNewPidNamespace copy([&](int ready, int release) {
    const HeldPartial held = holdPartial(open.get());
    return held.fd.valid() && reportReadyAndAwaitRelease(ready, release);
  });
  if (!copy.awaitReady()) {
    const int status = copy.finish();
    if (status == 2) GTEST_SKIP() << "no PID namespace can be made here";
    FAIL() << "the sandboxed copy ended with " << status;
  }
  std::vector<std::string> partials = entriesIn(folder.path());
  ASSERT_EQ(partials.size(), 1u);
  EXPECT_TRUE(partials[0].starts_with(".orvanel-copy-1-")) << partials[0];
  removeAbandonedPartialCopies(open.get());
  EXPECT_EQ(entriesIn(folder.path()), partials) << "a live sandboxed copy's partial was removed";
  EXPECT_EQ(copy.finish(), 0);
  removeAbandonedPartialCopies(open.get());
  EXPECT_EQ(entriesIn(folder.path()), std::vector<std::string>{}) << "an ended copy's partial stayed";

  // The other way: a copy at work here, the clean-up in a sandbox.
  const HeldPartial held = holdPartial(open.get());
  InNewPidNamespace cleanUp([&](int ready, int release) {
    removeAbandonedPartialCopies(open.get());
    return reportReadyAndAwaitRelease(ready, release);
  });
  ASSERT_TRUE(cleanUp.awaitReady());
  EXPECT_EQ(cleanUp.finish(), 0);
  EXPECT_EQ(entriesIn(folder.path()), std::vector<std::string>{held.name});
}

// A copy or a move into a folder removes the partials a killed copy left there, and never
// the one a copy still at work holds.
TEST(SystemFileActions, ACopyOrAMoveRemovesThePartialsOfEndedCopiesInItsFolder) {
  TempDirectory folder;
  const SystemClock clock;
  platform::FreedesktopTrash trash({}, folder / "home", clock);
  SystemFileActions actions(trash, platform::systemProcessTable());
  const PartialCopyOwner self = thisProcessAsOwner(platform::systemProcessTable());
  for (const char* op : {"copy", "move"}) {
    SCOPED_TRACE(op);
    const std::string into = folder.folder(std::string("into-") + op);
    const UniqueFd open = openFolder(into);
    // Left by a killed copy: its lock went with it; the id it names may be anyone's now.
    const std::string abandoned = *partialCopyName(self);
    folder.write(std::string("into-") + op + "/" + abandoned, "left by a killed copy");
    const HeldPartial working = holdPartial(open.get());
    const std::string source = folder.write(std::string("s-") + op, "content");
    const FileActionResult<void> done = std::string(op) == "copy"
                                            ? actions.copy(source, into + "/d")
                                            : actions.move(source, into + "/d");
    ASSERT_TRUE(done.ok()) << done.error().message;
    std::vector<std::string> left{working.name, "d"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entriesIn(into), left);
  }
}

}  // namespace
}  // namespace orvanel::engine
