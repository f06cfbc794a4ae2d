#include "engine/reliability/direct_file_operation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "base/sha256.h"
#include "base/testing/temp_directory.h"
#include "base/simulated_clock.h"
#include "platform/trash/freedesktop_trash.h"

namespace orvanel::engine {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

// Real actions, with a hook that runs after the action to play another program.
class HookedActions final : public FileActions {
 public:
  explicit HookedActions(platform::Trash& trash) : real(trash, platform::systemProcessTable()) {}
  FileActionResult<void> copy(const std::string& source, const std::string& destination) override {
    ++calls;
    if (instead) return instead(source, destination);
    FileActionResult<void> done = real.copy(source, destination);
    if (after) after(source, destination);
    return done;
  }
  FileActionResult<void> move(const std::string& source, const std::string& destination) override {
    ++calls;
    if (instead) return instead(source, destination);
    FileActionResult<void> done = real.move(source, destination);
    if (after) after(source, destination);
    return done;
  }
  FileActionResult<std::string> trash(const std::string& source) override {
    ++calls;
    if (trashInstead) return trashInstead(source);
    FileActionResult<std::string> done = real.trash(source);
    if (after) after(source, done.ok() ? done.value() : "");
    return done;
  }
  std::function<FileActionResult<void>(const std::string&, const std::string&)> instead;
  std::function<void(const std::string&, const std::string&)> after;
  std::function<FileActionResult<std::string>(const std::string&)> trashInstead;
  int calls = 0;
  SystemFileActions real;
};

class DirectFileOperationTest : public ::testing::Test {
 protected:
  Json run(const Json& request) { return directFileOperation(request, actions_, clock_, {}); }

  TempDirectory folder_;
  SimulatedClock clock_;
  platform::FreedesktopTrash trash_{{}, folder_ / "home", clock_};
  HookedActions actions_{trash_};
};

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DirectFileOperationTest, CopiesMovesAndTrashesWithProof) {
  const std::string a = folder_.write("a", "hello");
  ::chmod(a.c_str(), 06640);
  const Json copied = run({{"op", "file_copy"}, {"source", a}, {"destination", folder_ / "x/../b"}});
  EXPECT_EQ(copied, (Json{{"ok", true},
                          {"protocol", "orvanel.local.v1"},
                          {"operation", "file_copy"},
                          {"status", "verified"},
                          {"verified", true},
                          {"retry_safe", false},
                          {"source", a},
                          {"destination", folder_ / "b"},
                          {"result_path", folder_ / "b"},
                          {"sha256", sha256("hello")},
                          {"bytes", 5},
                          {"verification", "destination bytes match; source unchanged"},
                          {"elapsed_ms", 0.0}}));
  EXPECT_EQ(readFile(folder_ / "b"), "hello");
  struct stat mode {};
  ASSERT_EQ(::stat((folder_ / "b").c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 07777, 0640u) << "permission bits kept, special bits dropped";

  const Json moved = run({{"op", "file_move"}, {"source", folder_ / "b"}, {"destination", folder_ / "c"}});
  EXPECT_EQ(moved["status"], "verified") << moved.dump();
  EXPECT_EQ(moved["verification"], "result bytes match; source path absent");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "b"));

  const std::string empty = folder_.write("empty", "");
  const Json trashed = run({{"op", "file_trash"}, {"source", empty}, {"destination", "ignored"}});
  EXPECT_EQ(trashed["status"], "verified") << trashed.dump();
  EXPECT_EQ(trashed["result_path"], folder_ / "home/.local/share/Trash/files/empty");
  EXPECT_EQ(trashed["sha256"], sha256(""));
  EXPECT_EQ(trashed["bytes"], 0);
  EXPECT_FALSE(trashed.contains("destination"));
  EXPECT_FALSE(std::filesystem::exists(empty));
}

TEST_F(DirectFileOperationTest, RefusesBeforeTouchingAnything) {
  const std::string a = folder_.write("a", "hello");
  folder_.write("taken", "x");
  folder_.link(folder_ / "nowhere", "dangling");
  folder_.link(a, "link");
  folder_.folder("dir");
  const std::string big = folder_ / "big";
  std::filesystem::resize_file(folder_.write("big", ""), 268435457);
  struct Case {
    const char* name;
    Json request;
    std::string message;
    bool hasSource;
  };
  const Case cases[] = {
      {"relative source", {{"op", "file_trash"}, {"source", "a"}}, "source must be an absolute local path", false},
      {"NUL in source", {{"op", "file_trash"}, {"source", std::string("/a\0b", 4)}}, "source must be an absolute local path", false},
      {"missing source key", {{"op", "file_copy"}}, "source must be an absolute local path", false},
      {"missing source", {{"op", "file_copy"}, {"source", folder_ / "none"}, {"destination", folder_ / "m"}}, "No such file or directory", true},
      {"a link source", {{"op", "file_move"}, {"source", folder_ / "link"}, {"destination", folder_ / "m"}}, "source must be a regular file, not a directory or symlink", true},
      {"a folder source", {{"op", "file_trash"}, {"source", folder_ / "dir"}}, "source must be a regular file, not a directory or symlink", true},
      {"one byte over the limit", {{"op", "file_copy"}, {"source", big}, {"destination", folder_ / "m"}, {"dry_run", true}}, "source exceeds the 256 MiB verified-operation limit", true},
      {"relative destination", {{"op", "file_copy"}, {"source", a}, {"destination", "m"}}, "destination must be an absolute local path", true},
      {"existing destination", {{"op", "file_copy"}, {"source", a}, {"destination", folder_ / "taken"}}, "destination already exists; replacement is not supported", true},
      {"dangling link destination", {{"op", "file_move"}, {"source", a}, {"destination", folder_ / "dangling"}}, "destination already exists; replacement is not supported", true},
      {"missing parent", {{"op", "file_copy"}, {"source", a}, {"destination", folder_ / "no/m"}}, "No such file or directory", true},
      {"parent is a file", {{"op", "file_copy"}, {"source", a}, {"destination", a + "/m"}}, "destination parent must exist", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = run(c.request);
    EXPECT_EQ(reply["error"], (Json{{"code", "file_precondition_failed"}, {"message", c.message}}));
    EXPECT_EQ(reply["status"], "refused");
    EXPECT_EQ(reply["dispatched"], false);
    EXPECT_EQ(reply["commit_dispatched"], false);
    EXPECT_EQ(reply["verified"], false);
    EXPECT_EQ(reply["retry_safe"], true);
    EXPECT_EQ(reply.contains("source"), c.hasSource);
    EXPECT_FALSE(reply.contains("result_path"));
  }
  EXPECT_EQ(actions_.calls, 0);
  EXPECT_EQ(namesIn(folder_.path()), (std::vector<std::string>{"a", "big", "dangling", "dir", "link", "taken"}));
}

TEST_F(DirectFileOperationTest, ADryRunAtTheLimitPlansWithoutReading) {
  const std::string big = folder_ / "big";
  std::filesystem::resize_file(folder_.write("big", ""), 268435456);
  const Json planned = run({{"op", "file_copy"}, {"source", big}, {"destination", folder_ / "big2"}, {"dry_run", true}});
  EXPECT_EQ(planned["status"], "planned");
  EXPECT_EQ(planned["dry_run"], true);
  EXPECT_EQ(planned["verified"], false);
  EXPECT_FALSE(planned.contains("sha256"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "big2"));
  EXPECT_EQ(actions_.calls, 0);
}

TEST_F(DirectFileOperationTest, AMoveAcrossFileSystemsIsRefusedEvenAsADryRun) {
  struct stat here {};
  struct stat shm {};
  if (::stat(folder_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "needs a writable /dev/shm on another file system";
  }
  TempDirectory other("orvanel-", "/dev/shm");
  const std::string a = folder_.write("a", "x");
  for (const bool dryRun : {false, true}) {
    const Json reply = run({{"op", "file_move"}, {"source", a}, {"destination", other / "a"}, {"dry_run", dryRun}});
    EXPECT_EQ(reply["error"]["message"], "cross-volume move is not supported; copy and verify separately");
    EXPECT_EQ(reply["status"], "refused");
  }
  EXPECT_TRUE(std::filesystem::exists(a));
}

// Each way the outcome can go unproven after the action: "uncertain", possibly dispatched.
TEST_F(DirectFileOperationTest, AnUnprovenOutcomeIsUncertainAndMarkedDispatched) {
  struct Case {
    const char* name;
    const char* op;
    std::function<void(HookedActions&)> arrange;
    std::string message;
    bool hasResult;
  };
  const Case cases[] = {
      {"a copy that fails having maybe left something", "file_copy",
       [](HookedActions& actions) {
         actions.instead = [](const std::string&, const std::string&) -> FileActionResult<void> {
           return FileActionError{"Input/output error", false};
         };
       },
       "Input/output error", false},
      {"a source rewritten during the copy", "file_copy",
       [](HookedActions& actions) {
         actions.after = [](const std::string& source, const std::string&) { std::ofstream(source, std::ios::app) << "!"; };
       },
       "source changed during copy", true},
      {"a result that changes after the copy", "file_copy",
       [](HookedActions& actions) {
         actions.after = [](const std::string&, const std::string& result) { std::ofstream(result) << "other"; };
       },
       "output did not match the source bytes or changed during verification", true},
      {"a move that fails yet took the source away", "file_move",
       [](HookedActions& actions) {
         actions.instead = [&actions](const std::string& source,
                                      const std::string& destination) -> FileActionResult<void> {
           (void)actions.real.move(source, destination);
           return FileActionError{"Input/output error", true};
         };
       },
       "Input/output error", false},
      {"a source still present after the move", "file_move",
       [](HookedActions& actions) {
         actions.after = [](const std::string& source, const std::string&) { std::ofstream(source) << "back"; };
       },
       "source path is still present after the operation", true},
      {"a Trash that fails after it may have moved the item", "file_trash",
       [](HookedActions& actions) {
         actions.trashInstead = [](const std::string&) -> FileActionResult<std::string> {
           return FileActionError{"Permission denied", false};
         };
       },
       "Permission denied", false},
      {"a Trash that gives no place", "file_trash",
       [](HookedActions& actions) {
         actions.trashInstead = [](const std::string&) -> FileActionResult<std::string> {
           return std::string();
         };
       },
       "Trash returned no resulting URL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory scratch;
    const std::string source = scratch.write("s", "content");
    HookedActions actions(trash_);
    c.arrange(actions);
    Json request = {{"op", c.op}, {"source", source}};
    if (std::string(c.op) != "file_trash") request["destination"] = scratch / "d";
    const Json reply = directFileOperation(request, actions, clock_, {});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], (Json{{"code", "file_operation_unverified"}, {"message", c.message}}));
    EXPECT_EQ(reply["status"], "uncertain");
    EXPECT_EQ(reply["dispatched"], true);
    EXPECT_EQ(reply["commit_dispatched"], true);
    EXPECT_EQ(reply["retry_safe"], false);
    EXPECT_EQ(reply.contains("result_path"), c.hasResult) << reply.dump();
    EXPECT_FALSE(reply.contains("sha256"));
  }
}

// Every file below `folder` (mounts included) with its content digest, one per line: what
// "nothing changed" compares.
std::string contentsOf(const std::string& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string line = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      line += " -> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      line += "/";
    } else {
      line += " " + sha256(readFile(entry.path()));
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Gives this process mounts of its own that never reach the rest of the machine; answers why
// not when it cannot (mounting needs privileges that CI's root has).
std::string privateMounts() {
  if (::unshare(CLONE_NEWNS) != 0)
    return std::string("no mount namespace of its own: ") + std::strerror(errno);
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::strerror(errno);
  return "";
}

std::string mountSmallFileSystem(const std::string& folder) {
  std::filesystem::create_directories(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=65536,mode=0700") != 0)
    return std::strerror(errno);
  return "";
}

// The scene of one failure: it fills in the request and may arrange the actions; it answers
// why the scene cannot be set, or an empty text.
using FailureScene = std::function<std::string(const TempDirectory&, Json&, HookedActions&)>;

// Runs `scene` and then its request in a child process, so that limits and mounts stay
// there: the reply, or why the scene could not be set ("skipped"), with the contents of the
// test's folder before and after the request.
Json inChild(const TempDirectory& folder, platform::FreedesktopTrash& trash, Clock& clock,
             const FailureScene& scene) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {{"skipped", "no pipe"}};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    Json outcome;
    HookedActions actions(trash);
    Json request;
    const std::string skipped = scene(folder, request, actions);
    if (!skipped.empty()) {
      outcome["skipped"] = skipped;
    } else {
      outcome["before"] = contentsOf(folder.path());
      outcome["reply"] = directFileOperation(request, actions, clock, {});
      outcome["after"] = contentsOf(folder.path());
    }
    const std::string text = outcome.dump();
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t step = ::write(ends[1], text.data() + at, text.size() - at);
      if (step <= 0) ::_exit(1);
      at += static_cast<std::size_t>(step);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  return Json::parse(text, nullptr, false);
}

// An action that fails before it changed anything is refused, and may be sent again: real
// failures of the file system, each in a child process of its own.
TEST_F(DirectFileOperationTest, AnActionThatFailedBeforeAnyChangeIsRefusedAndRetrySafe) {
  const std::string trashFolder = "home/.local/share/Trash";
  const std::string ownTrash = ".Trash-" + std::to_string(::geteuid());
  struct Case {
    const char* name;
    FailureScene scene;
    std::string message;
  };
  const Case cases[] = {
      {"a copy beyond the file-size limit",
       [](const TempDirectory& at, Json& request, HookedActions&) {
         const std::string source = at.write("s", std::string(262144, 'x'));
         at.folder("out");
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{65536, 65536};
         if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no file-size limit");
         request = {{"op", "file_copy"}, {"source", source}, {"destination", at / "out/d"}};
         return std::string();
       },
       "File too large"},
      {"a copy onto a full disk",
       [](const TempDirectory& at, Json& request, HookedActions&) {
         const std::string source = at.write("s", std::string(262144, 'x'));
         std::string why = privateMounts();
         if (why.empty()) why = mountSmallFileSystem(at / "full");
         request = {{"op", "file_copy"}, {"source", source}, {"destination", at / "full/d"}};
         return why;
       },
       "No space left on device"},
      {"a trash on a full disk",
       [ownTrash](const TempDirectory& at, Json& request, HookedActions&) {
         std::string why = privateMounts();
         if (why.empty()) why = mountSmallFileSystem(at / "full");
         if (!why.empty()) return why;
         at.folder("full/" + ownTrash + "/files");
         at.folder("full/" + ownTrash + "/info");
         const std::string source = at.write("full/s", "content");
         // Ignoring the outcome on purpose: the filler stops where the file system is full.
         std::ofstream(at / "full/filler", std::ios::binary) << std::string(131072, 'f');
         request = {{"op", "file_trash"}, {"source", source}};
         return std::string();
       },
       "No space left on device"},
      {"a Trash folder that cannot be made",
       [ownTrash](const TempDirectory& at, Json& request, HookedActions&) {
         std::string why = privateMounts();
         if (why.empty()) why = mountSmallFileSystem(at / "mnt");
         if (!why.empty()) return why;
         at.write("mnt/" + ownTrash, "a file where the Trash belongs");
         request = {{"op", "file_trash"}, {"source", at.write("mnt/s", "content")}};
         return std::string();
       },
       "Permission denied"},
      {"a move between two bind mounts of one file system",
       [](const TempDirectory& at, Json& request, HookedActions&) {
         const std::string source = at.write("one/s", "content");
         at.folder("elsewhere");
         at.folder("two");
         std::string why = privateMounts();
         if (why.empty() && ::mount((at / "elsewhere").c_str(), (at / "two").c_str(), nullptr,
                                    MS_BIND, nullptr) != 0) {
           why = std::strerror(errno);
         }
         request = {{"op", "file_move"}, {"source", source}, {"destination", at / "two/s"}};
         return why;
       },
       std::string(kCrossVolumeMove)},
      {"a rename the kernel refuses across file systems",
       [](const TempDirectory& at, Json& request, HookedActions& actions) {
         struct stat shm {};
         if (::stat("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0)
           return std::string("no /dev/shm");
         const std::string other = "/dev/shm/orvanel-move-" + std::to_string(::getpid());
         actions.instead = [&actions, other](const std::string& source, const std::string&) {
           return actions.real.move(source, other);
         };
         request = {
             {"op", "file_move"}, {"source", at.write("s", "content")}, {"destination", at / "d"}};
         return std::string();
       },
       std::string(kCrossVolumeMove)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory scratch;
    scratch.folder(trashFolder + "/files");
    scratch.folder(trashFolder + "/info");
    platform::FreedesktopTrash trash({}, scratch / "home", clock_);
    const Json outcome = inChild(scratch, trash, clock_, c.scene);
    if (outcome.contains("skipped")) {
      std::cout << c.name << ": skipped, " << outcome["skipped"].get<std::string>() << "\n";
      continue;
    }
    const Json& reply = outcome["reply"];
    EXPECT_EQ(reply["error"], (Json{{"code", "file_precondition_failed"}, {"message", c.message}}))
        << reply.dump();
    EXPECT_EQ(reply["status"], "refused");
    EXPECT_EQ(reply["dispatched"], false);
    EXPECT_EQ(reply["commit_dispatched"], false);
    EXPECT_EQ(reply["retry_safe"], true);
    EXPECT_EQ(reply["verified"], false);
    EXPECT_FALSE(reply.contains("result_path"));
    EXPECT_EQ(outcome["after"], outcome["before"]) << "nothing changed";
  }
}

// A destination that another program makes between the checks and the rename: the move
// fails having changed nothing, and the source stays where it was.
TEST_F(DirectFileOperationTest, AMoveThatLosesTheRaceForTheDestinationIsRefused) {
  const std::string source = folder_.write("s", "content");
  actions_.instead = [this](const std::string& from, const std::string& to) {
    std::ofstream(to) << "someone else";
    return actions_.real.move(from, to);
  };
  const Json reply = run({{"op", "file_move"}, {"source", source}, {"destination", folder_ / "d"}});
  EXPECT_EQ(reply["error"],
            (Json{{"code", "file_precondition_failed"}, {"message", "File exists"}}));
  EXPECT_EQ(reply["status"], "refused");
  EXPECT_EQ(reply["retry_safe"], true);
  EXPECT_EQ(readFile(source), "content");
  EXPECT_EQ(readFile(folder_ / "d"), "someone else");
}

// The real copy leaves nothing under the destination's name when a write fails: a child
// process copies under a file-size limit smaller than the source.
TEST(SystemFileActions, AFailedCopyLeavesNoFileBehind) {
  TempDirectory folder;
  const std::string source = folder.write("one", std::string(262144, 'x'));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const SystemClock clock;
    platform::FreedesktopTrash trash({}, folder.path(), clock);
    const FileActionResult<void> done =
        SystemFileActions(trash, platform::systemProcessTable()).copy(source, folder / "two");
    ::_exit(!done.ok() && done.error().message == "File too large" && done.error().nothingChanged
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"one"});
}

TEST(SystemFileActions, NeverReplacesOrFollowsWhatIsAtTheDestination) {
  TempDirectory folder;
  const std::string source = folder.write("s", "new");
  const std::string target = folder.write("target", "old");
  folder.link(target, "planted");
  const SystemClock clock;
  platform::FreedesktopTrash trash({}, folder.path(), clock);
  SystemFileActions actions(trash, platform::systemProcessTable());
  const FileActionResult<void> copied = actions.copy(source, folder / "planted");
  EXPECT_EQ(copied.error().message, "File exists");
  EXPECT_TRUE(copied.error().nothingChanged);
  const FileActionResult<void> moved = actions.move(source, folder / "target");
  EXPECT_EQ(moved.error().message, "File exists");
  EXPECT_TRUE(moved.error().nothingChanged);
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"planted", "s", "target"}));
}

// The actions reach the destination's folder through no link, so a folder swapped for a
// link after the operation's checks leads the copy or the move nowhere.
TEST(SystemFileActions, ReachTheDestinationThroughNoLink) {
  TempDirectory folder;
  const std::string source = folder.write("s", "new");
  const std::string elsewhere = folder.folder("elsewhere");
  folder.link(elsewhere, "linked");
  const SystemClock clock;
  platform::FreedesktopTrash trash({}, folder.path(), clock);
  SystemFileActions actions(trash, platform::systemProcessTable());
  const std::string refusal = "path component is unsafe: linked (errno " + std::to_string(ELOOP) +
                              "): " + (folder / "linked") +
                              " is a link: put a real folder in its place";
  const FileActionResult<void> copied = actions.copy(source, folder / "linked/c");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error().message, refusal);
  EXPECT_TRUE(copied.error().nothingChanged);
  const FileActionResult<void> moved = actions.move(source, folder / "linked/m");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().message, refusal);
  EXPECT_TRUE(moved.error().nothingChanged);
  EXPECT_EQ(readFile(source), "new");
  EXPECT_TRUE(namesIn(elsewhere).empty());
}

}  // namespace
}  // namespace orvanel::engine
