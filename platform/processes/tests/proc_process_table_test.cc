// The /proc reading of the process table: the status record parser, and the real table
// against this test's own processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/processes/process_table.h"

namespace orvanel::platform {
namespace {

// The parser cases are text built by statLine, so they need no live process, while the table tests
// start real children through spawnSleeper and look them up by pid. Order matters in the latter:
// checks on a living or ended child come before the waitpid that reaps it, because its record and
// its pid are released there. Checks on a vanished process come after it.
std::string statLine(std::string_view command, std::string_view state, std::string_view group,
                     std::string_view ticks) {
  // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
  // stime cutime cstime priority nice threads itrealvalue starttime vsize ...
  return "123 (" + std::string(command) + ") " + std::string(state) + " 1 " + std::string(group) +
         " 7 0 -1 4194560 10 0 0 0 1 2 0 0 20 0 1 0 " + std::string(ticks) + " 1000 200 0\n";
}

TEST(ProcessStatParser, ReadsFieldsAfterTheLastParenthesis) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<ProcessStat> expected;
  };
  // With a boot time of 1000 and 100 ticks per second, 12345 ticks are 123 whole seconds and 45
  // ticks left over, so the start is 1123 s and 450000 µs.
  const std::vector<Case> cases = {
      {"plain", statLine("chromium", "S", "900", "12345"), ProcessStat{900, false, 1000 + 123, 450000}},
      {"name with ') (' and blanks", statLine("a) (b c) Z 9 9", "R", "77", "100"),
       ProcessStat{77, false, 1001, 0}},
      {"zombie", statLine("x", "Z", "5", "0"), ProcessStat{5, true, 1000, 0}},
      {"dead", statLine("x", "X", "5", "0"), ProcessStat{5, true, 1000, 0}},
      {"no parenthesis", "123 chromium S 1 900", std::nullopt},
      {"too few fields", "123 (x) S 1 900 7 0", std::nullopt},
      {"group not a number", statLine("x", "S", "9a", "100"), std::nullopt},
      {"negative start", statLine("x", "S", "9", "-5"), std::nullopt},
      {"two-letter state", statLine("x", "SS", "9", "5"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ProcessStat> parsed = parseProcessStat(c.text, 1000, 100);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    // Both sides are empty here, so there is no record to compare, and reading through either
    // optional would be undefined.
    if (!parsed) continue;
    EXPECT_EQ(parsed->processGroup, c.expected->processGroup);
    EXPECT_EQ(parsed->zombie, c.expected->zombie);
    EXPECT_EQ(parsed->startSeconds, c.expected->startSeconds);
    EXPECT_EQ(parsed->startMicroseconds, c.expected->startMicroseconds);
  }
}

TEST(ProcessStatParser, FindsBootTime) {
  EXPECT_EQ(bootTimeFromSystemStat("cpu 1 2 3\nbtime 1700000000\nprocesses 5\n"), 1700000000);
  EXPECT_EQ(bootTimeFromSystemStat("cpu 1 2 3\n"), std::nullopt);
  EXPECT_EQ(bootTimeFromSystemStat("btime x\n"), std::nullopt);
}

// A child of this test in its own group with a known argument block.
pid_t spawnSleeper(const std::vector<std::string>& arguments) {
  // The pointers borrow the strings of `arguments`, which outlive the posix_spawn call; the list
  // must end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child lead a group numbered as its own pid, which is why the test can expect
  // processGroup to equal the child.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument has to be the program's path.
  const int rc = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return -1;
  // posix_spawn returns once the child has begun its exec, which may be before the kernel
  // shows the new argument block.
  for (int tries = 0; tries < 1000; ++tries) {
    const std::optional<std::string> block = systemProcessTable().argumentBlock(pid);
    if (block && block->starts_with(arguments[0])) break;
    ::usleep(1000);
  }
  // The wait above only delays: after 1000 tries of about a millisecond the pid is returned even
  // if the block never appeared.
  return pid;
}

TEST(SystemProcessTable, DescribesAChildAndSignalsOnlyAfterTheCheck) {
  ProcessTable& table = systemProcessTable();
  const pid_t child = spawnSleeper({"/bin/sleep", "60"});
  ASSERT_GT(child, 0);

  const std::optional<ProcessStat> stat = table.stat(child);
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->processGroup, child);
  EXPECT_FALSE(stat->zombie);
  const std::optional<ProcessStat> self = table.stat(::getpid());
  ASSERT_TRUE(self.has_value());
  // Equality is allowed because parent and child can start within the same second.
  EXPECT_LE(self->startSeconds, stat->startSeconds);
  // The length is explicit because the text holds zero bytes: 10 + 1 + 2 + 1 = 14. The literal is
  // split since "\060" would be read as one octal escape.
  EXPECT_EQ(table.argumentBlock(child), std::string("/bin/sleep\0" "60\0", 14));
  EXPECT_EQ(table.executablePath(child), "/usr/bin/sleep");
  EXPECT_TRUE(table.probe(child));
  const std::vector<pid_t> all = table.processIDs();
  EXPECT_NE(std::find(all.begin(), all.end(), child), all.end());
  EXPECT_EQ(table.ownProcessGroup(), ::getpgrp());

  EXPECT_EQ(table.signalChecked(child, SIGTERM, [] { return false; }), SignalOutcome::kNotOurs);
  EXPECT_TRUE(table.probe(child));
  EXPECT_EQ(table.signalChecked(child, SIGTERM, [] { return true; }), SignalOutcome::kSent);
  int status = 0;
  // Blocks until the signal has ended the child, then reaps it; before that a zombie would still
  // have a status record.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(table.stat(child), std::nullopt);
  // The check agrees here, so the outcome can come only from the process being gone.
  EXPECT_EQ(table.signalChecked(child, SIGTERM, [] { return true; }), SignalOutcome::kGone);
  EXPECT_FALSE(table.signalGroup(1, 0));
}

TEST(SystemProcessTable, AZombieIsMarked) {
  ProcessTable& table = systemProcessTable();
  const pid_t child = spawnSleeper({"/bin/true"});
  ASSERT_GT(child, 0);
  // The child ends by itself and stays a zombie until it is reaped below.
  siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the child unreaped, so the record read next is that of a
  // zombie and not of a process still running.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  const std::optional<ProcessStat> stat = table.stat(child);
  ASSERT_TRUE(stat.has_value());
  EXPECT_TRUE(stat->zombie);
  EXPECT_EQ(::waitpid(child, nullptr, 0), child);
}

}  // namespace
}  // namespace orvanel::platform
