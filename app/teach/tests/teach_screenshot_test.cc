// The engine screenshot through small launcher scripts: taken only on a clean exit with a
// file, a child that hangs is ended and reaped once its limit passes on the clock, and an
// abandoned screenshot starts no child and ends one under way at once.
#include "app/teach/teach_screenshot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

using test_support::TempDirectory;

// A clock that moves one second forward every time it is read, so that a limit of a few
// seconds passes after a few polls.
class RushingClock final : public Clock {
 public:
  MonotonicTime monotonicNow() const override { return std::chrono::seconds(++reads_); }
  WallTime wallNow() const override { return WallTime(); }

 private:
  mutable std::atomic<std::int64_t> reads_{0};
};

std::string launcherScript(const TempDirectory& temp, const std::string& name, const std::string& body) {
  const std::string path = temp.write(name, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(TeachEngineScreenshot, TakenOnlyWithACleanExitAndARegularFile) {
  TempDirectory temp("shot-");
  struct Case {
    const char* name;
    std::string body;
    TeachShot expected;
  };
  const Case cases[] = {
      {"writes and exits 0", "[ \"$1 $2\" = \"capture --output\" ] && [ \"$4\" = \"--socket\" ] && echo png > \"$3\"",
       TeachShot::kTaken},
      {"writes and exits 1", "echo png > \"$3\"; exit 1", TeachShot::kFailed},
      {"exits 0 without a file", "exit 0", TeachShot::kFailed},
      {"leaves a folder", "mkdir \"$3\"", TeachShot::kFailed},
      {"leaves a link", "echo png > \"$3.real\"; ln -s \"$3.real\" \"$3\"", TeachShot::kFailed},
  };
  const RushingClock clock;
  int index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string script = launcherScript(temp, "launcher" + std::to_string(index), test.body);
    const TeachScreenshot shot = teachEngineScreenshot(
        TeachScreenshotCommand{script, {"--socket", "/s.sock"}, {{"PATH", "/usr/bin:/bin"}}, 1000}, clock, nullptr);
    EXPECT_EQ(shot(temp / ("shot" + std::to_string(index++) + ".png"), nullptr), test.expected);
  }
  const TeachScreenshot missing =
      teachEngineScreenshot(TeachScreenshotCommand{temp / "no-such-launcher", {}, {}, 10}, clock, nullptr);
  EXPECT_EQ(missing(temp / "x.png", nullptr), TeachShot::kFailed);
}

TEST(TeachEngineScreenshot, AFailureIsTracedWithItsCauseOnceUntilItChanges) {
  TempDirectory temp("shot-");
  const RushingClock clock;
  std::vector<std::string> traces;
  const Trace trace = [&traces](std::string_view line) { traces.emplace_back(line); };

  const std::string missing = temp / "no-such-launcher";
  const TeachScreenshot missingShot = teachEngineScreenshot(TeachScreenshotCommand{missing, {}, {}, 1000}, clock, trace);
  EXPECT_EQ(missingShot(temp / "1.png", nullptr), TeachShot::kFailed);
  EXPECT_EQ(missingShot(temp / "2.png", nullptr), TeachShot::kFailed);
  EXPECT_EQ(traces, std::vector<std::string>{"teach screenshot failed: cannot start " + missing +
                                             ": No such file or directory"});

  traces.clear();
  // One screenshot whose launcher script is rewritten between the frames.
  const std::string launcher = launcherScript(temp, "launcher", "exit 3");
  const TeachScreenshot shot =
      teachEngineScreenshot(TeachScreenshotCommand{launcher, {}, {{"PATH", "/usr/bin:/bin"}}, 1000}, clock, trace);
  EXPECT_EQ(shot(temp / "3.png", nullptr), TeachShot::kFailed);
  EXPECT_EQ(shot(temp / "4.png", nullptr), TeachShot::kFailed);
  launcherScript(temp, "launcher", "echo png > \"$3\"");
  EXPECT_EQ(shot(temp / "5.png", nullptr), TeachShot::kTaken);
  launcherScript(temp, "launcher", "exit 3");
  EXPECT_EQ(shot(temp / "6.png", nullptr), TeachShot::kFailed);
  launcherScript(temp, "launcher", "exit 0");
  EXPECT_EQ(shot(temp / "7.png", nullptr), TeachShot::kFailed);
  EXPECT_EQ(shot(temp / "8.png", nullptr), TeachShot::kFailed);
  EXPECT_EQ(traces, (std::vector<std::string>{
                        "teach screenshot failed: " + launcher + " exited with status 3",
                        "teach screenshot failed: " + launcher + " exited with status 3",
                        "teach screenshot failed: " + launcher + " exited 0 but left no picture file",
                    }));
}

// Whether the process is gone or only waits to be reaped by whoever adopted it.
bool ended(const std::string& pid) {
  const std::string stat = test_support::readFile("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0);
}

// Waits (a generous bound: the machine may be loaded) until `ready` holds.
bool waitFor(const std::function<bool()>& ready) {
  for (int wait = 0; wait < 60'000; ++wait) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ready();
}

TEST(TeachEngineScreenshot, AHangingChildIsEndedAndReapedAtItsLimit) {
  TempDirectory temp("shot-");
  // The launcher starts the engine as a child of its own, which ignores TERM.
  const std::string script = launcherScript(
      temp, "hang",
      "trap '' TERM; sleep 300 & echo $! > \"" + temp / "engine" + "\"; echo $$ > \"" + temp / "pid" +
          "\"; wait");
  const RushingClock clock;
  std::vector<std::string> traces;
  const TeachScreenshot shot =
      teachEngineScreenshot(TeachScreenshotCommand{script, {}, {{"PATH", "/usr/bin:/bin"}}, 10}, clock,
                            [&traces](std::string_view line) { traces.emplace_back(line); });
  EXPECT_EQ(shot(temp / "c.png", nullptr), TeachShot::kTimedOut);
  EXPECT_EQ(traces, std::vector<std::string>{"teach screenshot timed out after 10 s"});
  const std::string pid = test_support::readFile(temp / "pid");
  if (!pid.empty()) {
    // Reaped: the id names no process of ours any more.
    EXPECT_NE(::kill(std::stoi(pid), 0), 0);
  }
  const std::string engine = test_support::readFile(temp / "engine");
  if (!engine.empty()) {
    EXPECT_TRUE(waitFor([&] { return ended(engine.substr(0, engine.find('\n'))); }))
        << "the child's own child outlived the time-out";
  }
}

TEST(TeachEngineScreenshot, AScreenshotNoLongerWantedIsEndedWithItsChildren) {
  TempDirectory temp("shot-");
  const std::string pidFile = temp / "pid";
  const std::string script = launcherScript(
      temp, "hang", "sleep 300 & echo $! > \"" + temp / "engine" + "\"; echo $$ > \"" + pidFile + "\"; wait");
  const RushingClock clock;
  const TeachScreenshot shot =
      teachEngineScreenshot(TeachScreenshotCommand{script, {}, {{"PATH", "/usr/bin:/bin"}}, 3000}, clock, nullptr);
  int asked = 0;
  EXPECT_EQ(shot(temp / "never.png", [&asked] { return ++asked < 0; }), TeachShot::kCut);
  EXPECT_FALSE(std::filesystem::exists(pidFile)) << "a child was started for a picture nobody wanted";

  std::atomic<bool> wanted{true};
  std::thread giveUp([&] {
    (void)waitFor([&] { return !test_support::readFile(pidFile).empty(); });
    wanted = false;
  });
  EXPECT_EQ(shot(temp / "during.png", [&wanted] { return wanted.load(); }), TeachShot::kCut);
  giveUp.join();
  const std::string pid = test_support::readFile(pidFile);
  ASSERT_FALSE(pid.empty());
  EXPECT_NE(::kill(std::stoi(pid), 0), 0);
  const std::string engine = test_support::readFile(temp / "engine");
  ASSERT_FALSE(engine.empty());
  EXPECT_TRUE(waitFor([&] { return ended(engine.substr(0, engine.find('\n'))); }));
}

TEST(TeachEngineScreenshot, AnAbandonedScreenshotStartsNoChildAndEndsOneUnderWayAtOnce) {
  TempDirectory temp("shot-");
  const std::string pidFile = temp / "pid";
  const std::string script = launcherScript(temp, "hang", "echo $$ > \"" + pidFile + "\"; exec sleep 300");
  // About a minute of polls before the limit: a child still waited for then answers kTimedOut.
  const RushingClock clock;
  auto abandoned = std::make_shared<std::atomic<bool>>(true);
  TeachScreenshotCommand command{script, {}, {{"PATH", "/usr/bin:/bin"}}, 3000};
  command.abandoned = abandoned;
  const TeachScreenshot shot = teachEngineScreenshot(command, clock, nullptr);
  EXPECT_EQ(shot(temp / "before.png", nullptr), TeachShot::kFailed);
  EXPECT_FALSE(std::filesystem::exists(pidFile)) << "a child was started after the screenshots were abandoned";

  abandoned->store(false);
  std::thread giveUp([&] {
    // Abandoned once the child runs (a generous bound: its start may be slow).
    for (int wait = 0; wait < 60'000 && test_support::readFile(pidFile).empty(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    abandoned->store(true);
  });
  EXPECT_EQ(shot(temp / "during.png", nullptr), TeachShot::kFailed);
  giveUp.join();
  const std::string pid = test_support::readFile(pidFile);
  ASSERT_FALSE(pid.empty());
  // Killed and reaped: the id names no process of ours any more.
  EXPECT_NE(::kill(std::stoi(pid), 0), 0);
}

}  // namespace
}  // namespace orvanel::app
