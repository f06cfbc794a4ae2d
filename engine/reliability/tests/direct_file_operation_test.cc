#include "engine/reliability/direct_file_operation.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "base/sha256.h"
#include "base/testing/temp_directory.h"
#include "platform/simulated_clock.h"
#include "platform/trash/freedesktop_trash.h"

namespace orvanel::engine {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

// Real actions, with a hook that runs after the action to play another program.
class HookedActions final : public FileActions {
 public:
  explicit HookedActions(platform::Trash& trash) : real(trash) {}
  Result<void> copy(const std::string& source, const std::string& destination) override {
    ++calls;
    if (instead) return instead(source, destination);
    Result<void> done = real.copy(source, destination);
    if (after) after(source, destination);
    return done;
  }
  Result<void> move(const std::string& source, const std::string& destination) override {
    ++calls;
    if (instead) return instead(source, destination);
    Result<void> done = real.move(source, destination);
    if (after) after(source, destination);
    return done;
  }
  Result<std::string> trash(const std::string& source) override {
    ++calls;
    if (trashAnswer) return *trashAnswer;
    Result<std::string> done = real.trash(source);
    if (after) after(source, done.ok() ? done.value() : "");
    return done;
  }
  std::function<Result<void>(const std::string&, const std::string&)> instead;
  std::function<void(const std::string&, const std::string&)> after;
  std::optional<Result<std::string>> trashAnswer;
  int calls = 0;
  SystemFileActions real;
};

class DirectFileOperationTest : public ::testing::Test {
 protected:
  Json run(const Json& request) { return directFileOperation(request, actions_, clock_); }

  TempDirectory folder_;
  platform::FreedesktopTrash trash_{{}, folder_ / "home"};
  HookedActions actions_{trash_};
  platform::SimulatedClock clock_;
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
    EXPECT_EQ(reply["retry_safe"], false);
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
      {"a copy that fails half-way", "file_copy",
       [](HookedActions& actions) {
         actions.instead = [](const std::string&, const std::string&) -> Result<void> { return Error{"File too large"}; };
       },
       "File too large", false},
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
      {"a destination taken between the checks and the rename", "file_move",
       [](HookedActions& actions) {
         actions.instead = [&actions](const std::string& source, const std::string& destination) -> Result<void> {
           std::ofstream(destination) << "someone else";
           return actions.real.move(source, destination);
         };
       },
       "File exists", false},
      {"a source still present after the move", "file_move",
       [](HookedActions& actions) {
         actions.after = [](const std::string& source, const std::string&) { std::ofstream(source) << "back"; };
       },
       "source path is still present after the operation", true},
      {"a Trash that refuses", "file_trash",
       [](HookedActions& actions) { actions.trashAnswer = Result<std::string>(Error{"Permission denied"}); },
       "Permission denied", false},
      {"a Trash that gives no place", "file_trash",
       [](HookedActions& actions) { actions.trashAnswer = Result<std::string>(std::string()); },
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
    const Json reply = directFileOperation(request, actions, clock_);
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
    platform::FreedesktopTrash trash({}, folder.path());
    const Result<void> done = SystemFileActions(trash).copy(source, folder / "two");
    ::_exit(!done.ok() && done.error() == "File too large" ? 0 : 1);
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
  platform::FreedesktopTrash trash({}, folder.path());
  SystemFileActions actions(trash);
  EXPECT_EQ(actions.copy(source, folder / "planted").error(), "File exists");
  EXPECT_EQ(actions.move(source, folder / "target").error(), "File exists");
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"planted", "s", "target"}));
}

}  // namespace
}  // namespace orvanel::engine
