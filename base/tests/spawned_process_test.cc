/*
 * Starts real child processes through /bin/sh and checks how they end, what they inherit, how they
 * are signalled and when they are reaped. The shell helper builds a spec, started spawns it, and
 * the test then reaps the handle or lets it go out of scope. Once a child is reaped, its handle
 * gives no second result and refuses signals. Where the order of events matters, the tests wait on
 * the pidfd or on a pipe.
 */
#include "base/spawned_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/testing/process_table.h"
#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"

namespace orvanel {
namespace {

SpawnSpec shell(const std::string& line) {
  SpawnSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", line};
  // The child gets only the variables listed here, so PATH has to be given for the shell to find
  // sleep, sort and the like.
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  return spec;
}

SpawnedProcess started(const SpawnSpec& spec) {
  Result<SpawnedProcess> spawned = SpawnedProcess::spawn(spec);
  EXPECT_TRUE(spawned.ok()) << (spawned.ok() ? "" : spawned.error());
  return std::move(spawned).value();
}

TEST(SpawnedProcess, ReportsExitCodesAndSignals) {
  struct Case {
    std::string line;
    bool signaled;
    // Holds the exit status or the signal number, depending on signaled; "exit 3" gives 3, and a
    // shell that kills itself gives SIGTERM.
    int code;
  };
  for (const Case& c :
       {Case{"exit 0", false, 0}, Case{"exit 3", false, 3}, Case{"kill -TERM $$", true, SIGTERM}}) {
    SCOPED_TRACE(c.line);
    SpawnedProcess child = started(shell(c.line));
    const std::optional<ProcessExit> exit = child.reap();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->signaled, c.signaled);
    EXPECT_EQ(exit->code, c.code);
    EXPECT_FALSE(exit->unknown);
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(child.reap().has_value());  // reaped once only
    EXPECT_FALSE(child.signal(SIGTERM));
  }
}

TEST(SpawnedProcess, ChildGetsExactlyItsEnvironmentFolderAndStreams) {
  test_support::TempDirectory folder;
  // A descriptor left open without O_CLOEXEC must not reach the child.
  UniqueFd leaked(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked.valid());
  UniqueFd out(::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  // The descriptor list should read 0 1 2 3: the three standard streams and the one ls opens to
  // read the folder. A leaked descriptor would add a number. PWD is not in the spec; the shell
  // sets it.
  SpawnSpec spec = shell("env | sort; pwd; ls /proc/self/fd | sort -n | tr '\\n' ' '; echo; cat");
  spec.environment["ONLY"] = "this";
  spec.workingDirectory = folder.path();
  spec.standardOutput = out.get();
  SpawnedProcess child = started(spec);
  ASSERT_TRUE(child.reap().has_value());
  // Standard input is the null device, so cat adds nothing.
  EXPECT_EQ(test_support::readFile(folder / "out"),
            "ONLY=this\nPATH=/usr/bin:/bin\nPWD=" + folder.path() + "\n" + folder.path() +
                "\n0 1 2 3 \n");
}

TEST(SpawnedProcess, IsSignalledAndWatchedThroughItsPidfd) {
  SpawnedProcess child = started(shell("sleep 30"));
  EXPECT_TRUE(child.running());
  EXPECT_FALSE(child.tryReap().has_value());
  pollfd ended{child.pidfd(), POLLIN, 0};
  // A pidfd becomes readable when its process ends, so a poll without waiting finds nothing while
  // the sleep still runs.
  EXPECT_EQ(::poll(&ended, 1, 0), 0);
  EXPECT_TRUE(child.signal(SIGKILL));
  // A kill takes effect a moment after the call returns. Waiting here for up to ten seconds lets
  // tryReap, which returned empty for a running child, find an ended one.
  EXPECT_EQ(::poll(&ended, 1, 10'000), 1);
  const std::optional<ProcessExit> exit = child.tryReap();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->signaled);
  EXPECT_EQ(exit->code, SIGKILL);
}

TEST(SpawnedProcess, AChildInItsOwnGroupIsSignalledTogetherWithWhatItStarted) {
  struct Case {
    bool ownGroup;
    bool groupSignalled;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.ownGroup);
    int channel[2];
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    UniqueFd reading(channel[0]), writing(channel[1]);
    // The shell prints the id of its background sleep, then waits, so both processes are alive
    // when the signal is sent.
    SpawnSpec spec = shell("sleep 30 & echo $!; wait");
    spec.standardOutput = writing.get();
    spec.ownProcessGroup = c.ownGroup;
    SpawnedProcess child = started(spec);
    // If the parent kept its write end, a child that ended without printing would leave the read
    // below blocked for ever, as the pipe would never report its end.
    writing.reset();
    char line[32] = {};
    ASSERT_GT(::read(reading.get(), line, sizeof line - 1), 0);
    const pid_t sleeper = static_cast<pid_t>(std::atoi(line));
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(test_support::processState(child.pid()).group,
              c.ownGroup ? child.pid() : ::getpgrp());
    // Without a group of its own the child shares the group of this test process, so a group
    // signal would kill the test as well. The call must refuse and return false.
    EXPECT_EQ(child.signalGroup(SIGKILL), c.groupSignalled);
    if (!c.groupSignalled) {
      ::kill(sleeper, SIGKILL);
      child.signal(SIGKILL);
    }
    ASSERT_TRUE(child.reap().has_value());
    // The sleeper, now an orphan, is gone or waits only to be reaped by whoever adopted it.
    for (int tries = 0; tries < 1000 && test_support::isRunning(sleeper); ++tries) ::usleep(1000);
    EXPECT_FALSE(test_support::isRunning(sleeper));
    EXPECT_FALSE(child.signalGroup(SIGKILL));  // reaped: its id names nothing any more
  }
}

TEST(SpawnedProcess, ADroppedHandleReapsAChildThatHasEnded) {
  pid_t pid = 0;
  {
    SpawnedProcess child = started(shell("exit 0"));
    pid = child.pid();
    pollfd ended{child.pidfd(), POLLIN, 0};
    // The child must have ended before the scope closes, because the test is about dropping the
    // handle of an ended child.
    ASSERT_EQ(::poll(&ended, 1, 10'000), 1);
  }
  siginfo_t info{};
  // ECHILD means that no such child is left to wait for. Had the destructor not reaped it, waitid
  // would have found the zombie and returned 0.
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(SpawnedProcess, AProgramThatCannotStartFailsWithThePlatformText) {
  SpawnSpec missing = shell("");
  missing.program = "/nonexistent/program";
  const Result<SpawnedProcess> failed = SpawnedProcess::spawn(missing);
  ASSERT_FALSE(failed.ok());
  // A program that cannot be executed is an error of spawn itself, not a child that exits with a
  // code. The text is the platform's alone, without the path.
  EXPECT_EQ(failed.error(), "No such file or directory");

  SpawnSpec badFolder = shell("true");
  badFolder.workingDirectory = "/nonexistent/folder";
  const Result<SpawnedProcess> refused = SpawnedProcess::spawn(badFolder);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "No such file or directory");
}

}  // namespace
}  // namespace orvanel
