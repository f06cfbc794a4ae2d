// Launch and stop of isolated profiles: the executable choice, the command line, the
// signalling rules against a process table the test writes, and whole operations with
// small scripts and sleepers standing in for the browser.
#include "engine/browser/browser_launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/json_writer.h"
#include "engine/browser/browser_process_identity.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "platform/processes/fake_process_table.h"

namespace orvanel::engine {
namespace {

namespace fs = std::filesystem;
using platform::FakeProcessTable;
using platform::FakeSignal;
using platform::ProcessStat;

// Both constants are plain text for command lines and fake argument blocks. The tests that use
// them work on a table in memory, so neither path has to exist on the machine.
const std::string kLaunchProfile = "/home/u/p/t1";
const std::string kLaunchChromium = "/usr/lib/chromium/chromium";

// The temporary stream closes at the end of its statement, so the file is complete before the
// chmod, and a later exec does not meet a file still open for writing. The explicit chmod is
// needed because a stream creates files without execute bits, and unlike a creation mode it is not
// narrowed by the umask.
void writeScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), mode);
}

// A missing or non-executable candidate and a refused one differ: the search steps over a missing
// fixed entry, but a link in the fixed list ends it, even with a good script behind it. A
// requested path that is missing also ends the search and does not fall back to the fixed list.
TEST(ChromiumExecutable, TakesTheFirstExecutableThenRefusesUnsafeOnes) {
  EngineTestHome home;
  // The home is resolved first because a link anywhere in the path is refused. If the temporary
  // folder were itself reached through a link, the rows that expect success would fail for that
  // reason.
  const std::string h = fs::canonical(home.path()).string();
  writeScript(h + "/bin/quits", "exit 0");
  writeScript(h + "/bin/plain", "exit 0", 0644);
  writeScript(h + "/.local/bin/chromium", "exit 0");
  // Two kinds of link are set up: c is a link as the last component, while linked is a folder link
  // in the middle of a path whose last component is a real script. Both must give the same
  // message.
  fs::create_symlink(h + "/bin/quits", h + "/bin/c");
  fs::create_directory_symlink(h + "/bin", h + "/linked");
  const std::string kUnavailable = "no supported local Chromium executable was found; pass --executable";
  const std::string kLegacy = "the Chromium executable path must be absolute and outside legacy tool roots";
  const std::string kLink = "the Chromium executable must be a non-symlink executable file";
  const struct {
    std::string label;
    std::optional<std::string> requested;
    // Held as strings so that the views built in the loop have storage that outlives the call.
    std::vector<std::string> fixed;
    std::string expected;  // the path or the message
    bool ok;
  } cases[] = {
      {"requested script", h + "/bin/quits", {}, h + "/bin/quits", true},
      {"requested with dot segments", h + "/bin/./quits", {}, h + "/bin/quits", true},
      {"requested link", h + "/bin/c", {}, kLink, false},
      {"requested through a linked folder", h + "/linked/quits", {}, kLink, false},
      {"legacy tool root", h + "/.local/bin/chromium", {}, kLegacy, false},
      {"not executable", h + "/bin/plain", {}, kUnavailable, false},
      {"missing", h + "/bin/none", {}, kUnavailable, false},
      {"a requested path wins over the fixed list", h + "/bin/none", {h + "/bin/quits"}, kUnavailable, false},
      {"first fixed missing", std::nullopt, {h + "/bin/none", h + "/bin/quits"}, h + "/bin/quits", true},
      {"first fixed a link is final", std::nullopt, {h + "/bin/c", h + "/bin/quits"}, kLink, false},
      {"nothing installed", std::nullopt, {h + "/bin/none"}, kUnavailable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string_view> fixed(c.fixed.begin(), c.fixed.end());
    BrowserResult<std::string> chosen = chromiumExecutable(c.requested, fixed);
    ASSERT_EQ(chosen.ok(), c.ok);
    // One column serves both outcomes, which works because the assertion before has already
    // settled whether a value or an error is present.
    EXPECT_EQ(chosen.ok() ? chosen.value() : chosen.error().message, c.expected);
  }
}

TEST(BrowserCommandLine, KeepsItsOrderAndAddsModeArguments) {
  // These arguments open the command line in each mode. Port 0 lets the browser pick a free port,
  // which Chromium then writes to DevToolsActivePort, and the address keeps that port on loopback.
  // The whole vector is compared below, so moving an argument breaks the test as surely as
  // dropping one.
  const std::vector<std::string> head = {"--user-data-dir=" + kLaunchProfile,
                                         "--remote-debugging-address=127.0.0.1",
                                         "--remote-debugging-port=0", "--disable-quic",
                                         "--disable-background-networking",
                                         "--disable-component-update", "--disable-sync"};
  const struct {
    std::string label;
    // Filled by position: whether headless was asked for, whether a display is available, and
    // whether the process runs as root. So {false, true, true} is a windowed launch by root, which
    // gains --no-sandbox.
    BrowserLaunchMode mode;
    // Headless has two spellings with different places. A missing display alone puts
    // --headless=new before the first-run switches, while an explicit request puts --headless and
    // --disable-gpu after them. When both hold, the explicit form is used and --headless=new does
    // not appear. The URL comes last in each row.
    std::vector<std::string> tail;
    bool headless;
  } cases[] = {
      {"display, windowed", {false, true, false},
       {"--no-first-run", "--no-default-browser-check", "about:blank"}, false},
      {"display, headless", {true, true, false},
       {"--no-first-run", "--no-default-browser-check", "--headless", "--disable-gpu", "about:blank"}, true},
      {"no display", {false, false, false},
       {"--headless=new", "--no-first-run", "--no-default-browser-check", "about:blank"}, true},
      {"no display, headless asked", {true, false, false},
       {"--no-first-run", "--no-default-browser-check", "--headless", "--disable-gpu", "about:blank"}, true},
      {"root", {false, true, true},
       {"--no-sandbox", "--no-first-run", "--no-default-browser-check", "about:blank"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(browserCommandLine(kLaunchProfile, "about:blank", c.mode), expected);
    EXPECT_EQ(c.mode.headless(), c.headless);
    // The prefix test catches the switch with whatever value follows it. Chromium uses that switch
    // to widen which web origins may open a DevTools connection, so it must not slip in through a
    // mode.
    for (const std::string& argument : browserCommandLine(kLaunchProfile, "about:blank", c.mode)) {
      EXPECT_FALSE(argument.starts_with("--remote-allow-origins"));
    }
  }
}

TEST(BrowserStartURL, AcceptsFourSchemesWithinTheBound) {
  const struct {
    std::string url;
    bool ok;
  } cases[] = {
      {"about:blank", true},
      {"data:text/html,<p>x</p>", true},
      {"HTTPS://example.org/", true},
      {"http://127.0.0.1:8/page.html", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"no scheme", false},
      {":blank", false},
      {"http://a/" + std::string(4096 - 9, 'x'), true},
      {"http://a/" + std::string(4097 - 9, 'x'), false},
      {"http://a/ b", false},
  };
  for (const auto& c : cases) {
    // Cut to 40 bytes so that the two rows around the length limit do not fill the failure output
    // with thousands of letters.
    SCOPED_TRACE(c.url.substr(0, 40));
    EXPECT_EQ(acceptableBrowserStartURL(c.url), c.ok);
  }
}

// Builds an argument block as Linux shows it in /proc/<pid>/cmdline, with a zero byte after each
// argument: {"a", "b"} becomes the four bytes a, 0, b, 0. The zero is added as a char, because
// appending the literal "\0" would add nothing.
std::string launchBlock(std::initializer_list<std::string> arguments) {
  std::string block;
  for (const std::string& a : arguments) block += a + '\0';
  return block;
}

// A live Chromium process that started at second 10, microsecond 0. The ignores set names the
// signals this fake process survives; a process without them disappears from the table when it is
// signalled.
platform::FakeProcess browserProcess(pid_t group, std::string block, std::set<int> ignores = {}) {
  return {ProcessStat{group, false, 10, 0}, kLaunchChromium, std::move(block), std::move(ignores)};
}

// A group signal is sent just when the launch group is above 1 and is not the engine's own.
// Signalling group 1 would become kill(-1), which reaches every process the user may signal, and
// signalling the engine's group would end the engine. In those two cases the carriers are reached
// one by one.
TEST(StopOwnedBrowserProcesses, SignalsGroupsAboveOneThatAreNotOursAndEachCarrier) {
  const std::string argument = browserProfileArgument(kLaunchProfile);
  const struct {
    std::string label;
    pid_t group;
    // Each entry is pid, group, signal, with 0 in the field that does not apply. {0, 300, SIGTERM}
    // went to group 300 and {301, 0, SIGTERM} went to the single process 301.
    std::vector<FakeSignal> signals;
  } cases[] = {
      {"launch group", 300, {{0, 300, SIGTERM}, {301, 0, SIGTERM}}},
      {"group 1", 1, {{300, 0, SIGTERM}, {301, 0, SIGTERM}}},
      {"the engine's own group", 4242, {{300, 0, SIGTERM}, {301, 0, SIGTERM}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeProcessTable table;
    table.processes[300] = browserProcess(c.group, launchBlock({kLaunchChromium, argument}));
    // This carrier sits in group 77, so a signal to the launch group misses it and it needs one of
    // its own. Its block is the retitled form, one blank-joined string with a single final zero
    // byte, which must be recognised as well.
    table.processes[301] = browserProcess(77, kLaunchChromium + " " + argument + '\0');
    EXPECT_TRUE(stopOwnedBrowserProcesses(table, kLaunchProfile, c.group));
    EXPECT_EQ(table.signals, c.signals);
    EXPECT_TRUE(table.processes.empty());
  }
}

TEST(StopOwnedBrowserProcesses, KillsWhatIgnoresTermination) {
  FakeProcessTable table;
  table.processes[300] = browserProcess(300, launchBlock({kLaunchChromium, browserProfileArgument(kLaunchProfile)}), {SIGTERM});
  // The helper shares the group but does not name the profile. It can therefore be reached through
  // the group and not as a carrier.
  table.processes[302] = browserProcess(300, launchBlock({"helper"}), {SIGTERM});
  EXPECT_TRUE(stopOwnedBrowserProcesses(table, kLaunchProfile, 300));
  // The group is asked first, then carrier 300, which is still alive, is asked by pid. The helper
  // gets no signal of its own. The SIGKILL to the group then ends both, so no carrier remains to
  // be killed singly.
  EXPECT_EQ(table.signals, (std::vector<FakeSignal>{{0, 300, SIGTERM}, {300, 0, SIGTERM},
                                                    {0, 300, SIGKILL}}));
  EXPECT_TRUE(table.processes.empty());

  FakeProcessTable stubborn;
  // Ignoring SIGKILL is possible just in the fake table. It stands for a process that will not go
  // away, for which the stop has to give up and report false instead of waiting forever.
  stubborn.processes[300] = browserProcess(300, launchBlock({kLaunchChromium, browserProfileArgument(kLaunchProfile)}),
                                           {SIGTERM, SIGKILL});
  EXPECT_FALSE(stopOwnedBrowserProcesses(stubborn, kLaunchProfile, std::nullopt));
}

// A pid found by the scan is no proof of identity by the time the signal is sent, since the kernel
// may hand it to another process. The stop must look again right before signalling.
TEST(StopOwnedBrowserProcesses, NeverSignalsAProcessThatTookACarriersPid) {
  FakeProcessTable table;
  table.processes[300] = browserProcess(55, launchBlock({kLaunchChromium, browserProfileArgument(kLaunchProfile)}));
  // Between the scan and the signal the carrier exits and an unrelated program gets its pid.
  table.beforeCheck = [&](pid_t pid) {
    // The newcomer keeps pid 300 and group 55 but differs in start time (99 against 10), program
    // and arguments. No launch group is passed below, so no group signal could hide a missing
    // check.
    table.processes[pid] = {ProcessStat{55, false, 99, 0}, "/usr/bin/vim", launchBlock({"vim"}), {}};
  };
  // True, because the profile has no carrier left, although the pid is still in use.
  EXPECT_TRUE(stopOwnedBrowserProcesses(table, kLaunchProfile, std::nullopt));
  EXPECT_TRUE(table.signals.empty());
  EXPECT_TRUE(table.processes.contains(300));
}

// The launched process is a child of the engine, and a dead child stays in the process table as a
// zombie until it is waited for. The callback gives the caller the chance to do that during the
// wait.
TEST(StopFailedBrowserLaunch, ReapsWhileWaitingAndReportsLeftovers) {
  FakeProcessTable table;
  table.processes[300] = browserProcess(300, launchBlock({kLaunchChromium, browserProfileArgument(kLaunchProfile)}));
  int reaps = 0;
  EXPECT_TRUE(stopFailedBrowserLaunch(table, 300, kLaunchProfile, [&] { ++reaps; }));
  // A lower bound and not an exact number, because what matters is that reaping is repeated, not
  // how many rounds the wait takes.
  EXPECT_GE(reaps, 2);
  EXPECT_EQ(table.signals, (std::vector<FakeSignal>{{0, 300, SIGTERM}}));

  FakeProcessTable stuck;
  // The block does not name the profile, as when a wrapper script has not yet started the browser.
  // The launch group is then the one way to reach it, so the expected list holds two group signals
  // and no signal to pid 300.
  stuck.processes[300] = browserProcess(300, launchBlock({"sh"}), {SIGTERM, SIGKILL});
  // The reap callback may be empty. The result is false because a group member outlived SIGKILL.
  EXPECT_FALSE(stopFailedBrowserLaunch(stuck, 300, kLaunchProfile, nullptr));
  EXPECT_EQ(stuck.signals, (std::vector<FakeSignal>{{0, 300, SIGTERM}, {0, 300, SIGKILL}}));
}

// Each entry below 500 is a decoy of its own kind, and all of them have lower pids, so a choice by
// lowest pid alone gives a wrong answer. The call takes the started pid, the launch group, the
// program and the profile.
TEST(BrowserOwnerChoice, PrefersTheStartedProcessOverALowerPid) {
  const std::string argument = browserProfileArgument(kLaunchProfile);
  FakeProcessTable table;
  // A qualifying process: right group, program and profile, in the retitled form. It loses to the
  // started process 500 but is the answer once that process is gone.
  table.processes[90] = browserProcess(500, kLaunchChromium + " --type=renderer " + argument + '\0');
  table.processes[500] = browserProcess(500, launchBlock({kLaunchChromium, argument}));
  table.processes[80] = browserProcess(81, launchBlock({kLaunchChromium, argument}));  // another group
  // Lowest pid, right group and right argument, yet the program is a shell, so it must not be
  // taken for the browser.
  table.processes[70] = {ProcessStat{500, false, 1, 0}, "/bin/sh", launchBlock({"sh", argument}), {}};
  EXPECT_EQ(chooseBrowserOwner(table, 500, 500, kLaunchChromium, kLaunchProfile), 500);
  // The started process ran a wrapper that is gone: the lowest qualifying pid.
  EXPECT_EQ(chooseBrowserOwner(table, 501, 500, kLaunchChromium, kLaunchProfile), 90);
  // No process is in group 600, so there is no owner to name, even though carriers of the profile
  // exist in other groups.
  EXPECT_EQ(chooseBrowserOwner(table, 501, 600, kLaunchChromium, kLaunchProfile), std::nullopt);
}

// Whole operations on this machine, with scripts and sleepers in place of the browser.
class BrowserProfileOperations : public ::testing::Test {
 protected:
  // The expected paths are built from the resolved home, because the engine's replies are compared
  // with them as text. PATH is set to the system folders so that the scripts find sleep. A test
  // that needs other settings builds its own engine.
  BrowserProfileOperations() {
    home_ = fs::canonical(home.path()).string();
    root_ = home_ + "/.local/share/orvanel/browser-profiles";
    Environment environment = home.environment();
    environment["PATH"] = "/usr/bin:/bin";
    engine_ = std::make_unique<NativeEngine>(environment);
  }
  // Carriers are children of the test process, so they are killed and then waited for; without the
  // wait they would remain as zombies for the rest of the run. A test that has already reaped a
  // child has to take its pid out of children_, since the number may belong to someone else by
  // now.
  ~BrowserProfileOperations() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  Json run(Json request) { return engine_->dispatch(request); }

  // A process of the test in a group of its own whose arguments name a profile.
  pid_t startCarrier(const std::vector<std::string>& arguments) {
    // The pointers borrow from the caller's strings, which stay alive through the spawn.
    // posix_spawn does not search PATH, so the first argument must be a path.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose number is the child's own pid. The receipt test relies on
    // this when it records the same number as pid and process group, and it keeps group signals
    // away from the test runner.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    children_.push_back(pid);
    // posix_spawn returns once the child has begun its exec, which may be before the kernel
    // shows the new argument block.
    for (int tries = 0; tries < 1000; ++tries) {
      // The last argument is the mark to look for, because until the exec completes the block may
      // still be the parent's. The wait is bounded at 1000 rounds of about a millisecond. A
      // program that exits at once may never show its arguments, and its pid is returned all the
      // same.
      const std::optional<std::string> block = platform::systemProcessTable().argumentBlock(pid);
      if (block && block->find(arguments.back()) != std::string::npos) break;
      ::usleep(1000);
    }
    return pid;
  }

  // Looks at the entry itself without following links, so a dangling link counts as present and
  // cannot pass for a removed file.
  bool exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

  // Declared first and so destroyed last: the engine goes away while its home is still there.
  EngineTestHome home;
  std::string home_;
  std::string root_;
  std::unique_ptr<NativeEngine> engine_;
  std::vector<pid_t> children_;
};

// An empty message means that just the code is checked. The first assertion leaves this helper
// before the lookups when there is no error, but it does not end the calling test.
void expectFailure(const Json& result, const std::string& code, const std::string& message) {
  ASSERT_TRUE(result.contains("error")) << result.dump();
  EXPECT_EQ(result["error"]["code"], code) << result.dump();
  if (!message.empty()) {
    EXPECT_EQ(result["error"]["message"], message) << result.dump();
  }
}

TEST_F(BrowserProfileOperations, FailedLaunchesCleanUpAndLeaveNoLock) {
  writeScript(home_ + "/bin/quits", "exit 0");
  // The script records its pid and then execs, so the sleeper keeps that very pid and the file
  // names the process that must be gone afterwards.
  writeScript(home_ + "/bin/silent", "echo $$ > \"$HOME/silent.pid\"\nexec sleep 30");
  // An empty trap makes the shell ignore SIGTERM, and ignored signals are inherited by the sleep
  // it starts. The launch can get rid of this one just by going on to SIGKILL.
  writeScript(home_ + "/bin/stubborn",
              "echo $$ > \"$HOME/stubborn.pid\"\ntrap '' TERM\nwhile :; do sleep 1; done");
  const struct {
    std::string label;
    std::string script;
    // Milliseconds. 8000 is a mere ceiling for a script that exits at once, while 300 keeps the
    // two rows that really run into the timeout short.
    int timeout;
    std::string code;
    std::string message;
    std::string pidFile;
  } cases[] = {
      {"exits at once", "quits", 8000, "browser_profile_start_failed",
       "Chromium exited before exposing DevToolsActivePort", ""},
      {"never writes the port file", "silent", 300, "browser_profile_start_timeout",
       "Chromium did not expose a verified loopback endpoint before the bounded timeout", "silent.pid"},
      {"ignores SIGTERM", "stubborn", 300, "browser_profile_start_timeout",
       "Chromium did not expose a verified loopback endpoint before the bounded timeout", "stubborn.pid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json result = run({{"op", "web_profile_start"},
                             {"profile_name", "f-" + c.script},
                             {"executable_path", home_ + "/bin/" + c.script},
                             {"timeout_ms", c.timeout}});
    expectFailure(result, c.code, c.message);
    const std::string profile = root_ + "/f-" + c.script;
    // A leftover of these files would speak for a launch that no longer exists and get in the way
    // of the next start, so each failure path has to remove them.
    for (const char* file : {".orvanel-launch.lock", ".orvanel-browser-owner.json", ".orvanel-browser.pid"}) {
      EXPECT_FALSE(exists(profile + "/" + file)) << file;
    }
    if (!c.pidFile.empty()) {
      std::ifstream in(home_ + "/" + c.pidFile);
      // Starts at 0 so that a missing or empty file fails the assertion below, instead of asking
      // about a meaningless pid. The file is found here because the script wrote to $HOME, which
      // must be the test's home.
      pid_t pid = 0;
      in >> pid;
      ASSERT_GT(pid, 0);
      EXPECT_FALSE(browserProcessIsAlive(platform::systemProcessTable(), pid));
    }
  }
}

TEST_F(BrowserProfileOperations, RefusesBadRequestsBeforeTouchingTheDisk) {
  writeScript(home_ + "/bin/quits", "exit 0");
  // The rows cover names, a refused site and a refused scheme. 65 letters is one more than a name
  // may have; the longest accepted name, 64 letters, is used in the next test.
  const struct {
    std::string label;
    Json request;
    std::string code;
    std::string message;
  } cases[] = {
      {"no name", {{"op", "web_profile_start"}}, "invalid_browser_profile_name",
       "browser profile name must contain only letters, numbers, dot, dash, or underscore"},
      {"dot-dot", {{"op", "web_profile_start"}, {"profile_name", ".."}}, "invalid_browser_profile_name", ""},
      {"stop dot-dot", {{"op", "web_profile_stop"}, {"profile_name", ".."}}, "invalid_browser_profile_name",
       "a safe profile name is required"},
      {"stop 65 letters", {{"op", "web_profile_stop"}, {"profile_name", std::string(65, 'a')}},
       "invalid_browser_profile_name", "a safe profile name is required"},
      {"search provider", {{"op", "web_profile_start"}, {"profile_name", "g"}, {"start_url", "https://www.google.com/"}},
       "established_browser_identity_required", ""},
      {"file URL", {{"op", "web_profile_start"}, {"profile_name", "g"}, {"start_url", "file:///etc/passwd"}},
       "invalid_browser_start_url", "browser start URL is invalid or exceeds 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expectFailure(run(c.request), c.code, c.message);
  }
  // One check after the loop covers each row, because a root folder created by any of them would
  // still be there.
  EXPECT_FALSE(exists(root_));
}

TEST_F(BrowserProfileOperations, RootAndLockRules) {
  writeScript(home_ + "/bin/quits", "exit 0");
  const Json stop = {{"op", "web_profile_stop"}, {"profile_name", "b"}};
  {
    Environment environment = home.environment();
    environment["ORVANEL_BROWSER_PROFILE_ROOT"] = "rel";
    // The variable is set in a copy of the environment and given to a second engine, which leaves
    // the fixture's engine on the default root.
    NativeEngine relative(environment);
    expectFailure(relative.dispatch(stop), "browser_profile_root_unsafe",
                  "the Orvanel browser profile root must be absolute");
  }
  // Stopping a profile that does not exist yet succeeds as inactive. It also creates the root
  // folder, which the steps below rely on.
  const Json inactive = run({{"op", "web_profile_stop"}, {"profile_name", std::string(64, 'a')}});
  EXPECT_EQ(inactive["status"], "inactive") << inactive.dump();
  EXPECT_EQ(inactive["already_stopped"], true);
  EXPECT_EQ(inactive["commit_dispatched"], false);
  EXPECT_EQ(fs::status(root_).permissions(), fs::perms::owner_all);

  fs::create_directory(root_ + "/open");
  // This is mode 0750. Read access for the group is enough for a refusal, even though nobody else
  // can write.
  fs::permissions(root_ + "/open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  expectFailure(run({{"op", "web_profile_stop"}, {"profile_name", "open"}}), "browser_profile_unsafe",
                "the isolated browser profile is not owner-only or is a link");

  // The second argument copies the attributes of the root, so the new folder is 0700. A plain
  // create_directory would follow the umask, commonly giving 0755, and the requests below would
  // fail as unsafe before they reached the lock.
  fs::create_directory(root_ + "/b", root_);
  const struct {
    std::string label;
    std::string lock;
    std::string code;
    std::string message;
  } locks[] = {
      {"live holder", std::to_string(::getpid()) + "\n", "browser_profile_busy",
       "another live process owns the profile launch lock"},
      {"letters", "abc\n", "browser_profile_unclean", "the profile launch lock is malformed"},
  };
  for (const auto& c : locks) {
    SCOPED_TRACE(c.label);
    std::ofstream(root_ + "/b/.orvanel-launch.lock") << c.lock;
    // Both operations must respect the lock. They run one after the other on the same file, so the
    // second also shows that the first left it in place.
    for (const Json& request : {stop, Json{{"op", "web_profile_start"},
                                           {"profile_name", "b"},
                                           {"executable_path", home_ + "/bin/quits"}}}) {
      expectFailure(run(request), c.code, c.message);
    }
    // A refused operation must not remove a lock it did not take, even one it cannot parse.
    EXPECT_TRUE(exists(root_ + "/b/.orvanel-launch.lock"));
  }
  // A holder that has exited leaves a stale lock, removed by the next operation.
  const pid_t gone = startCarrier({"/bin/true"});
  ::waitpid(gone, nullptr, 0);
  // The child has been waited for, so its pid is free for reuse and must not be killed by the
  // fixture's destructor.
  children_.clear();
  std::ofstream(root_ + "/b/.orvanel-launch.lock") << gone << "\n";
  EXPECT_EQ(run(stop)["status"], "inactive");
  EXPECT_FALSE(exists(root_ + "/b/.orvanel-launch.lock"));
}

// start seconds and microseconds of a live process, as the table reports them.
std::pair<std::int64_t, std::int64_t> startOf(pid_t pid) {
  const std::optional<ProcessStat> stat = platform::systemProcessTable().stat(pid);
  EXPECT_TRUE(stat.has_value());
  // A missing process fails the expectation, and the zero pair lets the test run on without
  // reading an empty optional.
  return stat ? std::pair{stat->startSeconds, stat->startMicroseconds} : std::pair<std::int64_t, std::int64_t>{};
}

// Naming the profile on the command line is enough to block an operation but not enough to be
// signalled. Without a receipt the engine cannot tell its own browser from a program that happens
// to carry the same argument.
TEST_F(BrowserProfileOperations, ProcessesWithoutAReceiptAreNeverSignalled) {
  const std::string p1 = root_ + "/o1";
  const std::string p2 = root_ + "/o2";
  const pid_t separateForm = startCarrier(
      {"/usr/bin/python3", "-c", "import time; time.sleep(60)", "--user-data-dir=" + p1});
  // cat retitled to one string with a single zero byte, reading a FIFO that never ends.
  ASSERT_EQ(::mkfifo((home_ + "/fifo").c_str(), 0600), 0);
  // bash takes the string after the script as $0 and exec -a makes it the name of cat, so the
  // whole command line becomes one argument with one zero byte. Opening the FIFO with 0<> makes
  // cat a writer too, so neither the open nor the read comes to an end.
  const pid_t retitled = startCarrier({"/bin/bash", "-c", "exec -a \"$0\" cat 0<>\"$1\"",
                                       "/x --user-data-dir=" + p2 + " --y", home_ + "/fifo"});
  // Wait until the second has replaced itself (its block is then one string).
  for (int i = 0; i < 500; ++i) {
    std::optional<std::string> block = platform::systemProcessTable().argumentBlock(retitled);
    // The carrier wait was already satisfied by bash's own arguments, which include the FIFO path.
    // The retitled block is told apart by its first zero byte being its last byte.
    if (block && block->find('\0') == block->size() - 1) break;
    ::usleep(10000);
  }
  for (const char* name : {"o1", "o2"}) {
    SCOPED_TRACE(name);
    expectFailure(run({{"op", "web_profile_stop"}, {"profile_name", name}}),
                  "browser_profile_owner_unverified", "live profile processes lack an owner receipt");
  }
  expectFailure(run({{"op", "web_profile_start"}, {"profile_name", "o1"}, {"headless", true},
                     {"executable_path", "/usr/bin/true"}}),
                "browser_profile_active", "a live process already owns the isolated browser profile");
  // The name o is a prefix of o1 and o2, so this would be refused as well if the argument were
  // matched by prefix and not as a whole.
  EXPECT_EQ(run({{"op", "web_profile_stop"}, {"profile_name", "o"}})["status"], "inactive");
  EXPECT_TRUE(browserProcessIsAlive(platform::systemProcessTable(), separateForm));
  EXPECT_TRUE(browserProcessIsAlive(platform::systemProcessTable(), retitled));
}

TEST_F(BrowserProfileOperations, StopsOnlyTheOwnerItsReceiptDescribes) {
  const std::string profile = root_ + "/o4";
  const pid_t owner = startCarrier(
      {"/usr/bin/python3", "-c", "import time; time.sleep(60)", "--user-data-dir=" + profile});
  // Read from the process table because /usr/bin/python3 is often a link to a versioned program,
  // and the receipt must hold the path that the table reports.
  const std::optional<std::string> program = platform::systemProcessTable().executablePath(owner);
  ASSERT_TRUE(program.has_value());
  // This stop is refused for lack of a receipt, but it leaves behind the private folder that the
  // receipt is then written into.
  ASSERT_EQ(run({{"op", "web_profile_stop"}, {"profile_name", "o4"}})["error"]["code"],
            "browser_profile_owner_unverified");  // creates the profile folder
  const std::pair<std::int64_t, std::int64_t> start = startOf(owner);
  const std::int64_t seconds = start.first;
  const std::int64_t micros = start.second;
  // Just the microseconds vary; every other field describes the live process. That makes the start
  // time the sole reason for the refusal that follows.
  const auto receipt = [&](std::int64_t microseconds) {
    Json r = {{"schema", "orvanel.browser-owner.v2"},
              {"pid", owner},
              {"process_group", owner},
              {"executable", *program},
              {"start_seconds", seconds},
              {"start_microseconds", microseconds},
              {"profile_path", profile},
              {"endpoint", "http://127.0.0.1:9"}};
    std::ofstream(profile + "/.orvanel-browser-owner.json") << writeJson(r).value();
  };
  // The recorded start is off by 10000 microseconds, a hundredth of a second, which must be enough
  // to treat the process as a different one with the same pid.
  receipt(micros + 10000);
  expectFailure(run({{"op", "web_profile_stop"}, {"profile_name", "o4"}}),
                "browser_profile_owner_unverified", "the recorded owner no longer matches its receipt");
  EXPECT_TRUE(browserProcessIsAlive(platform::systemProcessTable(), owner));

  fs::remove(profile + "/.orvanel-browser-owner.json");
  receipt(micros);
  // The first line is the port and the second the browser's path, as Chromium writes them. Port 9
  // agrees with the endpoint in the receipt.
  std::ofstream(profile + "/DevToolsActivePort") << "9\n/devtools/browser/x\n";
  const Json stopped = run({{"op", "web_profile_stop"}, {"profile_name", "o4"}});
  EXPECT_EQ(stopped["status"], "stopped") << stopped.dump();
  EXPECT_EQ(stopped["pid"], owner);
  EXPECT_EQ(stopped["profile_path"], profile);
  EXPECT_EQ(stopped["retry_safe"], true);
  // The owner is a child of the test and may still be an unreaped zombie here. The liveness check
  // counts a zombie as dead, so the fixture can reap it later.
  EXPECT_FALSE(browserProcessIsAlive(platform::systemProcessTable(), owner));
  for (const char* file : {".orvanel-browser-owner.json", "DevToolsActivePort", ".orvanel-launch.lock"}) {
    EXPECT_FALSE(exists(profile + "/" + file)) << file;
  }
}

TEST_F(BrowserProfileOperations, StartClearsStaleStateAndRefusesMalformedState) {
  writeScript(home_ + "/bin/quits", "exit 0");
  const std::string profile = root_ + "/s";
  // Run for its side effect: it creates the profile folder with the private mode that the start
  // requires.
  run({{"op", "web_profile_stop"}, {"profile_name", "s"}});
  const Json start = {{"op", "web_profile_start"}, {"profile_name", "s"},
                      {"executable_path", home_ + "/bin/quits"}};
  const auto put = [&](const std::string& file, const std::string& text) {
    std::ofstream(profile + "/" + file) << text;
  };
  // State from one row would otherwise decide the next, since each row writes a single file and a
  // refused start may leave it where it is.
  const auto clear = [&] {
    for (const char* f : {".orvanel-browser-owner.json", ".orvanel-browser.pid", "DevToolsActivePort"}) {
      fs::remove(profile + "/" + f);
    }
  };
  // The stale rows use pid 2147483000, which fits a 32-bit pid but lies above the highest pid
  // Linux hands out, so no live process can have it. Reaching the message about the script's exit
  // proves that the old state did not stop the launch. Malformed state must stop it before the
  // script runs.
  const struct {
    std::string label;
    std::string file;
    std::string text;
    std::string message;
  } cases[] = {
      // Stale state is cleared and the launch goes on (to the script's exit).
      {"stale receipt", ".orvanel-browser-owner.json",
       R"({"schema":"orvanel.browser-owner.v2","pid":2147483000,"process_group":2147483000,"executable":"/x","profile_path":")" +
           profile + R"(","endpoint":"http://127.0.0.1:9","start_seconds":1,"start_microseconds":2})",
       "Chromium exited before exposing DevToolsActivePort"},
      {"stale pid file", ".orvanel-browser.pid", "2147483000\n",
       "Chromium exited before exposing DevToolsActivePort"},
      {"unanswered port file", "DevToolsActivePort", "9\n/devtools/browser/x\n",
       "Chromium exited before exposing DevToolsActivePort"},
      {"malformed port file", "DevToolsActivePort", "x\n/devtools/browser/x\n", "DevToolsActivePort is malformed"},
      {"port file without browser path", "DevToolsActivePort", "9\n", "DevToolsActivePort is malformed"},
      {"malformed pid file", ".orvanel-browser.pid", "abc", "the profile's prior browser PID state is malformed"},
      {"v2 receipt without start", ".orvanel-browser-owner.json",
       R"({"schema":"orvanel.browser-owner.v2","pid":5,"process_group":5,"executable":"/x","profile_path":")" +
           profile + R"(","endpoint":"http://127.0.0.1:9"})",
       "the profile owner receipt lacks process identity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear();
    put(c.file, c.text);
    const Json result = run(start);
    ASSERT_TRUE(result.contains("error")) << result.dump();
    EXPECT_EQ(result["error"]["message"], c.message);
    // Checked for both outcomes: a start that refuses the old state has to give up its lock just
    // as a failed launch does.
    EXPECT_FALSE(exists(profile + "/.orvanel-launch.lock"));
  }
}

TEST_F(BrowserProfileOperations, ProfileReportsInactiveWithoutAnAnsweringEndpoint) {
  // An empty folder has no port file and so no endpoint to ask. The request names the folder by
  // path and not by profile name.
  fs::create_directories(home_ + "/p");
  const Json result = run({{"op", "web_profile"}, {"profile_path", home_ + "/p"}});
  expectFailure(result, "profile_inactive", "");
}

}  // namespace
}  // namespace orvanel::engine
