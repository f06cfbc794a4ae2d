/*
 * Checks when text recognition should run, how its JSON answer becomes plain text, and how the
 * child process that produces the answer is run and cleaned up. The process tests write a small
 * shell script as the launcher, which notes its pid and arguments in a temporary directory before
 * it behaves or misbehaves. After screenText returns, the tests read those notes to see what was
 * passed and whether the child is gone.
 */
#include "app/screen/screen_text.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "base/testing/temp_directory.h"

namespace orvanel::app::screen {
namespace {

using test_support::TempDirectory;

TEST(OCRPolicy, RunsForThinTextChangedWindowsAndStaleResults) {
  OCRPolicy policy;
  // A policy with no earlier recognition says yes even though 500 characters would otherwise be
  // enough.
  EXPECT_TRUE(policy.needed("a", "w", 500, 100));
  const struct {
    const char* name;
    const char* app;
    const char* window;
    long long count;
    double now;
    bool want;
  } cases[] = {
      // Each case starts from a recognition of ("a", "w") at 100 s.
      {"same window, enough text, 10 s later", "a", "w", 500, 110, false},
      {"499 characters", "a", "w", 499, 110, true},
      {"window title changed alone", "a", "w2", 500, 110, true},
      {"other app", "b", "w", 500, 110, true},
      {"30 s later", "a", "w", 500, 130, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The initial values stand in the order app, window, time; a fresh policy for each row keeps
    // one answer from affecting the next.
    OCRPolicy fresh{"a", "w", 100};
    EXPECT_EQ(fresh.needed(c.app, c.window, c.count, c.now), c.want);
    // A yes records the new app, window and time; a no changes nothing.
    EXPECT_EQ(fresh.lastApp, c.want ? c.app : "a");
    EXPECT_EQ(fresh.lastWindow, c.want ? c.window : "w");
    EXPECT_EQ(fresh.lastTime, c.want ? c.now : 100);
  }
}

// An object without a string text is skipped, but an element that is not an object voids the whole
// answer. An empty array is a valid answer with empty text, distinct from nullopt.
TEST(ScreenText, ReadsOnlyStringTextsOfAnArrayOfObjects) {
  const struct {
    const char* output;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"matches":[{"text":"a"},{"x":1},{"text":"b"}]})", "a\nb"},
      {R"({"matches":[{"text":"a"},{"text":7}]})", "a"},
      {R"({"matches":[]})", ""},
      {R"({"matches":[{"text":"a"},"b"]})", std::nullopt},
      {R"({"matches":{"text":"a"}})", std::nullopt},
      {R"({"other":[]})", std::nullopt},
      {R"([{"text":"a"}])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(recognizedText(c.output), c.want);
  }
  // The joined text is capped at 16000 characters.
  EXPECT_EQ(recognizedText(R"({"matches":[{"text":")" + std::string(20000, 'x') + "\"}]}")->size(),
            16000u);
}

// Fake launchers: shell scripts that note their arguments and pid, then behave.
class ScreenTextChild : public ::testing::Test {
 protected:
  ScreenTextCommand launcher(const std::string& body) {
    const std::string path = dir_.path() + "/orvanel";
    // The stream is a temporary, so the script is written out and closed when this statement ends,
    // before anything tries to run it.
    std::ofstream(path) << "#!/bin/sh\necho \"$$\" > " << dir_.path() << "/pid\necho \"$@\" > "
                        << dir_.path() << "/args\n"
                        << body << "\n";
    // Without the execute permission the script could not be started as a program.
    chmod(path.c_str(), 0700);
    ScreenTextCommand command;
    command.launcher = path;
    command.environment = {{"PATH", "/usr/bin:/bin"}};
    // Kept short because some scripts never end by themselves, and each of those lasts until the
    // timeout.
    command.timeout = 0.5;
    command.drain = 0.1;
    return command;
  }
  std::string noted(const std::string& name) {
    std::ifstream in(dir_.path() + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
  }
  // Whether the script's process still exists (as a process or an unreaped zombie).
  bool childExists() {
    const std::string pid = noted("pid");
    // Without a noted pid there is nothing to look up, and stoi would throw on the empty string.
    if (pid.empty()) return false;
    // Signal 0 delivers nothing and only asks whether the pid exists. An error other than ESRCH,
    // such as a refused permission, still means that it does.
    return kill(std::stoi(pid), 0) == 0 || errno != ESRCH;
  }
  TempDirectory dir_;
};

TEST_F(ScreenTextChild, GivesTheTextOfACleanExitWithTheEnginesArguments) {
  ScreenTextCommand command =
      launcher(R"(printf '{"matches":[{"text":"a"},{"x":1},{"text":"b"}]}')");
  command.helperArguments = {"--socket", "/tmp/s.sock"};
  EXPECT_EQ(screenText(command), "a\nb");
  EXPECT_EQ(noted("args"), "read-text --limit 250 --socket /tmp/s.sock");
  EXPECT_FALSE(childExists());
}

TEST_F(ScreenTextChild, EveryFailureGivesNothingAndLeavesNoChild) {
  // The first two scripts print valid JSON, so only the way they end can make the result empty.
  // "exec" lets sleep take over the noted pid, and the script that ignores SIGTERM can be ended
  // only by a signal it cannot ignore, such as SIGKILL.
  const struct {
    const char* name;
    const char* body;
  } cases[] = {
      {"exit status 1", R"(printf '{"matches":[{"text":"a"}]}'; exit 1)"},
      {"killed by a signal", R"(printf '{"matches":[]}'; kill -9 $$)"},
      {"hangs", "exec sleep 30"},
      {"ignores SIGTERM", "trap '' TERM; while :; do :; done"},
      {"too much output", "head -c 2097152 /dev/zero | tr '\\0' x"},
      {"unreadable output", "echo nonsense"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screenText(launcher(c.body)), std::nullopt);
    EXPECT_FALSE(childExists());
  }
  // Here no child ever starts: one launcher path does not exist and the other command is left at
  // its defaults.
  ScreenTextCommand missing;
  missing.launcher = dir_.path() + "/missing";
  EXPECT_EQ(screenText(missing), std::nullopt);
  EXPECT_EQ(screenText(ScreenTextCommand{}), std::nullopt);
}

}  // namespace
}  // namespace orvanel::app::screen
