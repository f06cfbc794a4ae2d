// Which processes belong to a profile and whether a receipt still names its owner, over a
// process table the test writes.
#include "engine/browser/browser_process_identity.h"

#include <gtest/gtest.h>

#include "platform/processes/fake_process_table.h"

namespace orvanel::engine {
namespace {

using platform::FakeProcess;
using platform::FakeProcessTable;
using platform::ProcessStat;

const std::string kIdentityProfile = "/home/u/p/t1";
const std::string kIdentityChromium = "/usr/lib/chromium/chromium";

// Ends each argument with a zero byte, the last one included, so {"cat"} gives four bytes. The
// matching rules depend on that final byte.
std::string identityBlock(std::initializer_list<std::string> arguments) {
  std::string block;
  for (const std::string& a : arguments) block += a + '\0';
  return block;
}

// A block with one zero byte at its very end is read as a retitled command line and searched
// between blanks; otherwise the arguments are compared whole between zero bytes. So blanks inside
// a block with several zero bytes do not separate arguments, and t1 is not found in t1-2 or t1/x.
TEST(ProfileArgument, MatchesWholeArgumentsInBothCommandLineForms) {
  const std::string argument = browserProfileArgument(kIdentityProfile);
  const struct {
    std::string label;
    std::string block;
    bool carries;
  } cases[] = {
      {"separate, last", identityBlock({kIdentityChromium, "--x", argument}), true},
      {"separate, first after the program", identityBlock({kIdentityChromium, argument, "--y"}), true},
      {"separate, a longer path", identityBlock({kIdentityChromium, argument + "-2"}), false},
      {"separate, a sub-folder", identityBlock({kIdentityChromium, argument + "/x"}), false},
      {"separate, a suffix of another argument", identityBlock({kIdentityChromium, "x" + argument}), false},
      {"retitled, middle", kIdentityChromium + " --type=renderer " + argument + " --lang=en" + '\0', true},
      {"retitled, last", kIdentityChromium + " " + argument + '\0', true},
      {"retitled, a longer path", kIdentityChromium + " " + argument + "x --y" + '\0', false},
      {"blank-joined but with several zero bytes",
       identityBlock({kIdentityChromium + " " + argument + " --y", "--z"}), false},
      {"retitled without a final zero byte", kIdentityChromium + " " + argument, false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(argumentBlockCarries(c.block, argument), c.carries);
  }
}

// A table with a browser (group 100) and its helpers, and some strangers.
FakeProcessTable browserTable() {
  // Each entry besides the browser and its zygote exists to be left out of at least one of the
  // lists checked below.
  FakeProcessTable table;
  const std::string argument = browserProfileArgument(kIdentityProfile);
  // The browser itself, leader of group 100. The start time of 50 seconds and 7 microseconds is
  // what the identity and receipt tests compare against.
  table.processes[100] = {ProcessStat{100, false, 50, 7}, kIdentityChromium,
                          identityBlock({kIdentityChromium, argument, "--remote-debugging-port=0"}), {}};
  table.processes[101] = {ProcessStat{100, false, 51, 0}, kIdentityChromium,
                          kIdentityChromium + " --type=zygote " + argument + '\0', {}};
  table.processes[102] = {ProcessStat{100, true, 51, 0}, kIdentityChromium, std::nullopt, {}};  // zombie
  // In the browser's group but without the profile argument, so it counts as a group member and
  // not as a carrier.
  table.processes[103] = {ProcessStat{100, false, 52, 0}, "/usr/bin/cat", identityBlock({"cat"}), {}};
  // The reverse case: it carries the argument but runs another program, so it drops out once a
  // program is asked for.
  table.processes[200] = {ProcessStat{200, false, 60, 0}, "/usr/bin/python3",
                          identityBlock({"python3", argument}), {}};
  // The right program with the path /home/u/p/t12, which begins with the profile's path and must
  // not match it.
  table.processes[201] = {ProcessStat{200, false, 60, 0}, kIdentityChromium,
                          identityBlock({kIdentityChromium, argument + "2"}), {}};
  return table;
}

TEST(ProfileProcesses, FindsCarriersOptionallyOfOneProgramAndGroupMembers) {
  const FakeProcessTable table = browserTable();
  // 102 has no argument block, 103 does not name the profile and 201 names a longer path. Naming
  // the program, as the next check does, removes 200 too.
  EXPECT_EQ(browserProfileProcesses(table, kIdentityProfile, std::nullopt), (std::vector<pid_t>{100, 101, 200}));
  EXPECT_EQ(browserProfileProcesses(table, kIdentityProfile, kIdentityChromium), (std::vector<pid_t>{100, 101}));
  // Membership goes by group alone, which brings in 103. The zombie 102 has the same group number
  // but is left out, because a wait for the group to empty must not hang on it.
  EXPECT_EQ(browserProcessGroupMembers(table, 100), (std::vector<pid_t>{100, 101, 103}));
  EXPECT_TRUE(browserProcessGroupMembers(table, 7).empty());
}

TEST(ProfileProcesses, AZombieIsNotAliveAndHasNoIdentity) {
  const FakeProcessTable table = browserTable();
  EXPECT_TRUE(browserProcessIsAlive(table, 100));
  EXPECT_FALSE(browserProcessIsAlive(table, 102));
  EXPECT_FALSE(browserProcessIsAlive(table, 999));
  // To kill, 0 and -1 mean sets of processes and not one process, so a damaged pid must not be
  // taken for something alive.
  EXPECT_FALSE(browserProcessIsAlive(table, 0));
  EXPECT_FALSE(browserProcessIsAlive(table, -1));
  EXPECT_EQ(browserProcessIdentity(table, 102), std::nullopt);
  const std::optional<BrowserProcessIdentity> identity = browserProcessIdentity(table, 100);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->processGroup, 100);
  EXPECT_EQ(identity->startSeconds, 50);
  EXPECT_EQ(identity->startMicroseconds, 7);
}

// The starting receipt describes process 100 in full and each row after the first changes one
// field, so a failing row points to the comparison that was lost.
TEST(OwnerReceipt, MatchesOnlyTheProcessItDescribes) {
  BrowserOwnerState good;
  good.pid = 100;
  good.processGroup = 100;
  good.startSeconds = 50;
  good.startMicroseconds = 7;
  good.executable = kIdentityChromium;
  good.profilePath = kIdentityProfile;
  good.endpoint = "http://127.0.0.1:9";
  const struct {
    std::string label;
    // Edits a copy of the good receipt. The row with pid 102 keeps the right group, and pid 999 is
    // not in the table.
    std::function<void(BrowserOwnerState&)> change;
    bool matches;
  } cases[] = {
      {"as recorded", [](BrowserOwnerState&) {}, true},
      {"no start time", [](BrowserOwnerState& r) { r.startSeconds.reset(); }, false},
      {"microseconds off by one", [](BrowserOwnerState& r) { r.startMicroseconds = 8; }, false},
      {"seconds off", [](BrowserOwnerState& r) { r.startSeconds = 49; }, false},
      {"another group", [](BrowserOwnerState& r) { r.processGroup = 200; }, false},
      {"another program", [](BrowserOwnerState& r) { r.executable = "/usr/bin/chromium"; }, false},
      {"another profile", [](BrowserOwnerState& r) { r.profilePath = kIdentityProfile + "2"; }, false},
      {"a zombie", [](BrowserOwnerState& r) { r.pid = 102; }, false},
      {"pid 0", [](BrowserOwnerState& r) { r.pid = 0; }, false},
      {"gone", [](BrowserOwnerState& r) { r.pid = 999; }, false},
  };
  const FakeProcessTable table = browserTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each row, so that one change does not carry over into the next.
    BrowserOwnerState receipt = good;
    c.change(receipt);
    EXPECT_EQ(browserOwnerMatchesProcess(table, receipt), c.matches);
  }
}

}  // namespace
}  // namespace orvanel::engine
