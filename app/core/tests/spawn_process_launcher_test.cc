/*
 * Checks the process launcher and the GLib loop together, with real children. The fixture's
 * launcher reports a child's end through the loop, so a test must keep iterating the loop until
 * the exit handler has run. One test lets the child describe its own environment, descriptors and
 * signal state in a file; another covers exit codes, a kill and launches that fail. The last test
 * drives a sped-up loop alone.
 */
#include "app/core/process/spawn_process_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "app/core/loop/glib_main_loop.h"
#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"

#include <thread>

namespace orvanel::app {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

// Runs a shell line as a child on the GLib loop until its end is reported.
class SpawnTest : public ::testing::Test {
 protected:
  ChildExit runToEnd(ProcessSpec spec) {
    auto launched = launcher_.launch(spec);
    EXPECT_TRUE(launched.ok()) << (launched.ok() ? "" : launched.error());
    if (!launched.ok()) return {};
    std::optional<ChildExit> exit;
    // The handler is set after the launch, yet a child that ends at once is not missed, because
    // the loop has not been iterated in between. It writes to a local, so the function must not
    // return before it has run.
    launched.value()->setOnExit([&exit](ChildExit ended) { exit = ended; });
    while (!exit) loop_.iterate(true);
    EXPECT_FALSE(launched.value()->running());
    EXPECT_FALSE(launched.value()->signal(SIGTERM));
    return *exit;
  }
  static ProcessSpec shell(const std::string& line) {
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", line};
    spec.environment = {{"PATH", "/usr/bin:/bin"}};
    return spec;
  }

  // The loop is declared before the launcher that is built on it, so it is also destroyed after
  // it.
  GlibMainLoop loop_;
  SpawnProcessLauncher launcher_{loop_};
  TempDirectory folder_;
};

TEST_F(SpawnTest, ChildGetsExactlyItsEnvironmentFolderAndStreams) {
  // A descriptor the parent leaves open without O_CLOEXEC must not reach the child.
  UniqueFd leaked(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked.valid());
  ::signal(SIGPIPE, SIG_IGN);
  // O_CLOEXEC keeps this descriptor itself out of the child, which must see the file only as its
  // standard output.
  UniqueFd out(::open((folder_ / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ProcessSpec spec = shell(
      "env | sort; pwd; ls /proc/self/fd | sort -n | tr '\\n' ' '; echo; "
      "grep -E '^(SigIgn|SigBlk)' /proc/self/status");
  spec.environment["ONLY"] = "this";
  spec.workingDirectory = folder_.path();
  spec.standardOutput = out.get();
  const ChildExit exit = runToEnd(spec);
  ::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(exit.signaled, false);
  EXPECT_EQ(exit.code, 0);
  const std::string text = readFile(folder_ / "out");
  // The output is sorted, so nothing else can sit between ONLY and PWD. The shell adds PWD itself.
  EXPECT_NE(text.find("ONLY=this\nPATH=/usr/bin:/bin\nPWD="), std::string::npos) << text;
  EXPECT_NE(text.find("\n" + folder_.path() + "\n"), std::string::npos) << text;
  // ls itself opens one more descriptor (3) to read the folder.
  EXPECT_NE(text.find("\n0 1 2 3 \n"), std::string::npos) << text;
  // No ordinary signal (1-31) is ignored, SIGPIPE included; the C library keeps its own.
  const std::size_t ignored = text.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos) << text;
  // "SigIgn:\t" is 8 characters long and 16 hex digits follow. Signal n is bit n-1, so SIGPIPE
  // (13) would show as 0x1000, and the mask below keeps signals 1 to 31.
  const unsigned long long mask = std::stoull(text.substr(ignored + 8, 16), nullptr, 16);
  EXPECT_EQ(mask & 0x7FFFFFFFull, 0u) << text;
  EXPECT_NE(text.find("SigBlk:\t0000000000000000"), std::string::npos) << text;
}

TEST_F(SpawnTest, ReportsExitCodesSignalsAndLaunchErrors) {
  EXPECT_EQ(runToEnd(shell("exit 3")).code, 3);
  auto launched = launcher_.launch(shell("sleep 30"));
  ASSERT_TRUE(launched.ok());
  std::optional<ChildExit> exit;
  launched.value()->setOnExit([&exit](ChildExit ended) { exit = ended; });
  EXPECT_TRUE(launched.value()->running());
  EXPECT_TRUE(launched.value()->signal(SIGKILL));
  while (!exit) loop_.iterate(true);
  EXPECT_TRUE(exit->signaled);
  EXPECT_EQ(exit->number(), SIGKILL);

  ProcessSpec missing = shell("");
  missing.program = folder_ / "missing";
  // A program that cannot be started fails the launch itself, with the system's error text, and
  // does not appear as a child with an exit code.
  const auto failed = launcher_.launch(missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory");
  ProcessSpec badFolder = shell("true");
  // The program is valid here, so only the folder can make the launch fail.
  badFolder.workingDirectory = folder_ / "missing";
  EXPECT_FALSE(launcher_.launch(badFolder).ok());
}

TEST(GlibMainLoop, RunsPostedRepeatingAndDelayedWorkAndNeverCancelledWork) {
  GlibMainLoop loop(1000.0);  // a thousand times faster: 1 s delays take 1 ms
  std::vector<std::string> order;
  int ticks = 0;
  TaskId repeating = 0;
  // The task reads its own id through the reference on the third tick, long after runEvery has
  // stored it, and cancels itself while it is running.
  repeating = loop.runEvery(std::chrono::seconds(1), [&] {
    if (++ticks == 3) loop.cancel(repeating);
  });
  const TaskId cancelled = loop.runAfter(std::chrono::seconds(1), [&] { order.push_back("cancelled"); });
  loop.cancel(cancelled);
  bool delayed = false;
  loop.runAfter(std::chrono::seconds(5), [&] { delayed = true; });
  // Joining first means the work was queued from another thread but runs in iterate on this one,
  // so the vector needs no lock.
  std::thread([&loop, &order] { loop.post([&order] { order.push_back("posted"); }); }).join();
  while (ticks < 3 || !delayed || order.empty()) loop.iterate(true);
  // One more delayed task proves the repeating one stayed cancelled.
  bool after = false;
  // At this speed 5 s take 5 ms, time for about five more ticks had the cancel not held.
  loop.runAfter(std::chrono::seconds(5), [&] { after = true; });
  while (!after) loop.iterate(true);
  EXPECT_EQ(order, std::vector<std::string>{"posted"});
  EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace orvanel::app
