/*
 * Runs short shell scripts through BoundedProcess::run and checks what comes back: the two output
 * streams, the status, and the flags for a passed time limit and a passed output cap. Most tests
 * go through runShell; the tests of a missing program and of several threads call run directly.
 * Scripts that are to be stopped sleep far longer than the limits, so a run that waited for their
 * own end would give another status. Where a process could outlive the run, the test finds it by
 * the id the script printed.
 */
#include "base/bounded_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/process_table.h"

namespace orvanel {
namespace {

// The environment of every run unless a test gives its own.
const Environment kEnvironment = {{"PATH", "/usr/bin:/bin"}};

// The cap counts the bytes of both streams together. A run that fails is recorded with
// EXPECT_TRUE, since the ASSERT macros need a function that returns nothing, and the caller then
// goes on with a default-made result.
BoundedProcessResult runShell(const std::string& script, std::int64_t timeoutMilliseconds,
                              std::int64_t cap = 1 << 20,
                              const Environment& environment = kEnvironment) {
  Result<BoundedProcessResult> run =
      BoundedProcess::run("/bin/sh", {"-c", script}, environment, timeoutMilliseconds, cap);
  EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error());
  return run.ok() ? run.value() : BoundedProcessResult{};
}

TEST(BoundedProcess, PassesOutputErrorAndStatusThrough) {
  const BoundedProcessResult result = runShell("printf out; printf err >&2; exit 3", 10000);
  EXPECT_EQ(result.output, "out");
  EXPECT_EQ(result.error, "err");
  EXPECT_EQ(result.status, 3);
  EXPECT_FALSE(result.timedOut);
  EXPECT_FALSE(result.exceeded);
}

TEST(BoundedProcess, HoldsExactlyTheCapOverBothStreams) {
  struct Case {
    const char* script;
    std::int64_t cap;
  };
  // In the first case each stream carries 100000 bytes, so neither passes the cap of 150000 alone;
  // only the sum of 200000 does. With a cap of 0 the first byte is already too much and nothing is
  // kept.
  const Case cases[] = {
      {"head -c 100000 /dev/zero; head -c 100000 /dev/zero >&2; sleep 10", 150000},
      {"head -c 300000 /dev/zero >&2; sleep 10", 65536},
      {"printf x; sleep 10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const BoundedProcessResult result = runShell(c.script, 10000, c.cap);
    EXPECT_TRUE(result.exceeded);
    EXPECT_FALSE(result.timedOut);
    // How the kept bytes are split between the streams depends on timing, but their sum must equal
    // the cap: nothing beyond it is kept and nothing below it is lost.
    EXPECT_EQ(static_cast<std::int64_t>(result.output.size() + result.error.size()), c.cap);
    EXPECT_EQ(result.status, SIGTERM);  // stopped long before its sleep ends
  }
}

TEST(BoundedProcess, AChildThatOverflowsAndExitsKeepsItsOwnStatus) {
  const BoundedProcessResult result = runShell("printf 0123456789; exit 4", 10000, 4);
  EXPECT_TRUE(result.exceeded);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.output, "0123");
  // The child exits right after printing, so its own exit and the stop race each other, and either
  // status is a right answer.
  EXPECT_TRUE(result.status == 4 || result.status == SIGTERM) << result.status;
}

TEST(BoundedProcess, StopsAChildPastItsTimeLimit) {
  struct Case {
    const char* script;
    std::int64_t timeout;
    int status;
  };
  // The exec puts sleep in the shell's place, so the status is that of the process which got the
  // signal. An ignored signal stays ignored across exec, which is why the sleep in the last case
  // keeps the trap's effect.
  const Case cases[] = {
      {"exec sleep 30", 50, SIGTERM},                // obeys the termination request
      {"exec sleep 30", 0, SIGTERM},                 // a limit of 0 still runs one slice
      // The limit leaves the shell time to install its trap before the request comes.
      {"trap '' TERM; exec sleep 30", 1000, SIGKILL},  // ignores it: killed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const BoundedProcessResult result = runShell(c.script, c.timeout);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.exceeded);
    EXPECT_EQ(result.status, c.status);
  }
}

TEST(BoundedProcess, AtTheDeadlineStopsWhatTheChildStartedToo) {
  // Each script prints its own id and its background sleeper's, then waits.
  const char* const scripts[] = {
      "sleep 30 & echo $$ $!; wait",
      "trap '' TERM; sleep 30 & echo $$ $!; wait",          // nobody obeys SIGTERM
      "(trap '' TERM; exec sleep 30) & echo $$ $!; wait",   // the child ends, its sleeper not
      "sh -c 'sleep 30 & echo $PPID $!; wait' & wait",      // a grandchild's own child
  };
  // In the last script the inner shell prints $PPID, so the first number is still the id of the
  // shell that run started.
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    const BoundedProcessResult result = runShell(script, 300);
    EXPECT_TRUE(result.timedOut);
    pid_t child = 0;
    pid_t sleeper = 0;
    ASSERT_EQ(std::sscanf(result.output.c_str(), "%d %d", &child, &sleeper), 2) << result.output;
    // A signalled process may take a moment to disappear, so this polls for about a second, 1000
    // tries of 1 ms, before the check.
    for (int tries = 0; tries < 1000 && test_support::isRunning(sleeper); ++tries) ::usleep(1000);
    EXPECT_FALSE(test_support::isRunning(sleeper));
    // The child's id serves as a group id here: the child is expected to lead a process group of
    // its own, and nothing in that group may still run.
    EXPECT_EQ(test_support::runningMembersOfGroup(child), std::vector<pid_t>{});
  }
}

TEST(BoundedProcess, ChildStartsWithDefaultSignalsEvenWhenTheCallerIgnoresOrBlocksThem) {
  // A child inherits the blocked mask, and an ignored signal stays ignored across exec. Unless
  // both are reset for the child, the sleep would not end on SIGTERM and the status would differ.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &previous);
  sigset_t blocked;
  sigset_t previousMask;
  ::sigemptyset(&blocked);
  ::sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

  const BoundedProcessResult result = runShell("exec sleep 30", 50);

  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::sigaction(SIGTERM, &previous, nullptr);
  // The checks come after the mask and the handler are put back, so a failure here does not leave
  // SIGTERM ignored for the tests that follow.
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.status, SIGTERM);
}

TEST(BoundedProcess, AMissingProgramFailsWithThePlatformText) {
  // The failure to start arrives as the error of the Result, not as a status of a child that ran.
  const Result<BoundedProcessResult> run =
      BoundedProcess::run("/nonexistent/program", {}, kEnvironment, 1000, 1000);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "No such file or directory");
}

TEST(BoundedProcess, StandardInputIsAtEndOfFile) {
  // The cat ends only at end of file. If it waited for input instead, "done" would not be printed
  // before the time limit.
  const BoundedProcessResult result = runShell("cat; echo done", 10000);
  EXPECT_EQ(result.output, "done\n");
  EXPECT_EQ(result.status, 0);
}

TEST(BoundedProcess, NoOtherDescriptorReachesTheChild) {
  const BoundedProcessResult result = runShell("ls /proc/self/fd", 10000);
  // 0, 1, 2 and the descriptor ls opens to list the folder.
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 4) << result.output;
}

TEST(BoundedProcess, ScrubsGitConfigurationFromTheChildEnvironment) {
  Environment environment = kEnvironment;
  environment["GIT_CONFIG_KEY_0"] = "core.pager";
  environment["GIT_CONFIG_VALUE_0"] = "evil";
  environment["GIT_CONFIG_COUNT"] = "1";
  environment["GIT_EXTERNAL_DIFF"] = "evil";
  environment["GIT_CONFIG_PARAMETERS"] = "'a.b'='c'";
  environment["GIT_PAGER"] = "less";
  environment["ORVANEL_UNRELATED"] = "kept as is";
  const BoundedProcessResult result = runShell("env", 10000, 1 << 20, environment);
  // The added newline lets each search below start at the beginning of a line, so "\nPAGER="
  // cannot match inside "GIT_PAGER=". The reference keeps the temporary string alive to the end of
  // the test.
  const std::string& env = "\n" + result.output;
  // GIT_PAGER is looked up with its old value, because the name itself must be present with
  // another one.
  for (const char* absent :
       {"\nGIT_CONFIG_KEY_0=", "\nGIT_CONFIG_VALUE_0=", "\nGIT_CONFIG_COUNT=",
        "\nGIT_EXTERNAL_DIFF=", "\nGIT_CONFIG_PARAMETERS=", "\nGIT_PAGER=less"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(env.find(absent), std::string::npos);
  }
  for (const char* present :
       {"\nGIT_TERMINAL_PROMPT=0\n", "\nGIT_PAGER=/usr/bin/cat\n",
        "\nGIT_CONFIG_GLOBAL=/dev/null\n", "\nGIT_CONFIG_NOSYSTEM=1\n", "\nGIT_ATTR_NOSYSTEM=1\n",
        "\nGIT_OPTIONAL_LOCKS=0\n", "\nPAGER=/usr/bin/cat\n", "\nORVANEL_UNRELATED=kept as is\n"}) {
    SCOPED_TRACE(present);
    EXPECT_NE(env.find(present), std::string::npos);
  }
}

TEST(BoundedProcess, RunsFromSeveralThreadsAtOnce) {
  constexpr int kThreads = 6;
  std::vector<BoundedProcessResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) {
    // The index is captured by value because the loop goes on changing it. The vector already has
    // its full size and each thread writes only its own element, so no lock is needed.
    threads.emplace_back([&results, index] {
      // Each run turns its zero bytes into its own digit, so a byte that strayed in from another
      // run would show in the comparison below.
      Result<BoundedProcessResult> run = BoundedProcess::run(
          "/bin/sh", {"-c", "head -c 200000 /dev/zero | tr '\\0' " + std::to_string(index)},
          kEnvironment, 10000, 1 << 20);
      if (run.ok()) results[index] = std::move(run).value();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int index = 0; index < kThreads; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(results[index].output, std::string(200000, static_cast<char>('0' + index)));
    EXPECT_EQ(results[index].status, 0);
  }
}

TEST(BoundedProcess, ReturnsWhileABackgroundGrandchildHoldsTheOutput) {
  // The grandchild would hold the pipe for a minute; the run must not wait for it.
  const BoundedProcessResult result = runShell("sleep 60 & echo $!", 10000);
  // The shell exits as soon as it has printed the id, so the status is its own 0, well before the
  // limit of ten seconds.
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.timedOut);
  const long grandchild = std::strtol(result.output.c_str(), nullptr, 10);
  // Text without a number gives 0, and kill with 0 would signal the test's own process group, so
  // the test has to stop here.
  ASSERT_GT(grandchild, 0) << result.output;
  ::kill(static_cast<pid_t>(grandchild), SIGKILL);
}

}  // namespace
}  // namespace orvanel
