// SessionOnlySetting against a settings store in memory: the user's value (true, false or
// never set) survives a switch that stores true, whether its process ends normally, is
// killed and a later one starts, or shares the switch with another process.
#include "platform/desktop/session_only_setting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "base/testing/temp_directory.h"

namespace orvanel::platform {
namespace {

// A store of one key in memory; reads and writes can be refused.
class FakeStore final : public StoredBooleanSetting {
 public:
  explicit FakeStore(std::optional<bool> value) : value(value) {}

  Result<std::optional<bool>> read() override {
    if (refuseReads) return Error{"unreadable"};
    return value;
  }
  Result<void> write(std::optional<bool> written) override {
    ++writes;
    if (refuseWrites) return Error{"the store's service does not answer"};
    value = written;
    return {};
  }

  std::optional<bool> value;
  int writes = 0;
  bool refuseReads = false;
  bool refuseWrites = false;
};

const ProcessIdentity kFirst{1001, 500, "boot-a"};
const ProcessIdentity kSecond{1002, 900, "boot-a"};

// Which processes run, as the record's owners are checked.
struct Running {
  std::set<pid_t> pids{kFirst.pid, kSecond.pid};
  bool operator()(const ProcessIdentity& process) const { return pids.count(process.pid) != 0; }
};

std::string valueText(std::optional<bool> value) {
  if (!value) return "unset";
  return *value ? "true" : "false";
}

class SessionOnlySettingTest : public ::testing::Test {
 protected:
  std::string record() const { return folder_ / "toolkit-accessibility.restore"; }
  bool recordExists() const { return ::access(record().c_str(), F_OK) == 0; }
  SessionOnlySetting keeper(FakeStore& store, const ProcessIdentity& self) {
    return SessionOnlySetting(store, record(), self, [this](const ProcessIdentity& process) {
      return running_(process);
    });
  }
  // What the bus launcher does when the session's accessibility is switched on.
  static void switchOn(FakeStore& store) { store.value = true; }

  test_support::TempDirectory folder_;
  Running running_;
};

TEST_F(SessionOnlySettingTest, PutsTheUsersValueBackWhenTheSwitchEnds) {
  struct Case {
    std::optional<bool> earlier;
    bool recorded;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}, Case{std::nullopt, true}}) {
    SCOPED_TRACE("earlier value " + valueText(c.earlier));
    FakeStore store(c.earlier);
    SessionOnlySetting first = keeper(store, kFirst);
    first.rememberBeforeSwitch();
    // Written before the switch, so a kill right after it still leaves what to put back.
    EXPECT_EQ(recordExists(), c.recorded);
    EXPECT_EQ(first.holdsRecord(), c.recorded);
    switchOn(store);
    first.putBack();
    EXPECT_EQ(store.value, c.earlier);
    EXPECT_FALSE(recordExists());
    // A second end changes nothing.
    const int writes = store.writes;
    first.putBack();
    EXPECT_EQ(store.writes, writes);
  }
}

TEST_F(SessionOnlySettingTest, TheNextStartPutsBackWhatAKilledProcessLeft) {
  for (const std::optional<bool> earlier : {std::optional<bool>(false), std::optional<bool>()}) {
    SCOPED_TRACE("earlier value " + valueText(earlier));
    FakeStore store(earlier);
    {
      SessionOnlySetting killed = keeper(store, kFirst);
      killed.rememberBeforeSwitch();
      switchOn(store);
    }
    ASSERT_TRUE(recordExists());
    // While the first process runs, a later one leaves its record alone.
    SessionOnlySetting later = keeper(store, kSecond);
    EXPECT_FALSE(later.recoverAbandoned());
    EXPECT_EQ(store.value, std::optional<bool>(true));
    running_.pids.erase(kFirst.pid);
    EXPECT_TRUE(later.recoverAbandoned());
    EXPECT_EQ(store.value, earlier);
    EXPECT_FALSE(recordExists());
    EXPECT_FALSE(later.recoverAbandoned());
    running_.pids.insert(kFirst.pid);
  }
}

TEST_F(SessionOnlySettingTest, ASecondProcessLeavesTheSwitchToTheOneThatHoldsIt) {
  FakeStore store(false);
  SessionOnlySetting first = keeper(store, kFirst);
  SessionOnlySetting second = keeper(store, kSecond);
  // Both found the session's accessibility off and switch it on.
  first.rememberBeforeSwitch();
  second.rememberBeforeSwitch();
  switchOn(store);
  EXPECT_TRUE(first.holdsRecord());
  EXPECT_FALSE(second.holdsRecord());
  EXPECT_FALSE(second.recoverAbandoned());
  second.putBack();
  EXPECT_EQ(store.value, std::optional<bool>(true));
  EXPECT_TRUE(recordExists());
  first.putBack();
  EXPECT_EQ(store.value, std::optional<bool>(false));
  EXPECT_FALSE(recordExists());
}

TEST_F(SessionOnlySettingTest, ARecordOfAKilledProcessIsTakenOverWithItsValue) {
  FakeStore store(std::nullopt);
  {
    SessionOnlySetting killed = keeper(store, kFirst);
    killed.rememberBeforeSwitch();
    switchOn(store);
  }
  running_.pids.erase(kFirst.pid);
  // The session's accessibility was switched off meanwhile, the stored value left true.
  store.value = false;
  SessionOnlySetting later = keeper(store, kSecond);
  later.rememberBeforeSwitch();
  EXPECT_TRUE(later.holdsRecord());
  switchOn(store);
  later.putBack();
  EXPECT_EQ(store.value, std::nullopt);
  EXPECT_FALSE(recordExists());
}

TEST_F(SessionOnlySettingTest, AStoreThatFailsLeavesNothingClaimedOrKeepsTheRecord) {
  {
    SCOPED_TRACE("unreadable store: nothing is remembered");
    FakeStore store(false);
    store.refuseReads = true;
    SessionOnlySetting first = keeper(store, kFirst);
    first.rememberBeforeSwitch();
    EXPECT_FALSE(first.holdsRecord());
    EXPECT_FALSE(recordExists());
  }
  {
    SCOPED_TRACE("a refused put-back keeps the record for the next start");
    FakeStore store(false);
    {
      SessionOnlySetting first = keeper(store, kFirst);
      first.rememberBeforeSwitch();
      switchOn(store);
      store.refuseWrites = true;
      first.putBack();
      EXPECT_EQ(store.value, std::optional<bool>(true));
      EXPECT_TRUE(recordExists());
    }
    running_.pids.erase(kFirst.pid);
    SessionOnlySetting later = keeper(store, kSecond);
    EXPECT_FALSE(later.recoverAbandoned());
    EXPECT_TRUE(recordExists());
    store.refuseWrites = false;
    EXPECT_TRUE(later.recoverAbandoned());
    EXPECT_EQ(store.value, std::optional<bool>(false));
    EXPECT_FALSE(recordExists());
  }
  {
    SCOPED_TRACE("a record folder that cannot be written: nothing is remembered");
    FakeStore store(false);
    SessionOnlySetting first(store, folder_ / "missing/toolkit-accessibility.restore", kFirst,
                             [](const ProcessIdentity&) { return false; });
    first.rememberBeforeSwitch();
    EXPECT_FALSE(first.holdsRecord());
    switchOn(store);
    first.putBack();
    EXPECT_EQ(store.value, std::optional<bool>(true));
  }
}

TEST_F(SessionOnlySettingTest, ARecordThatCannotBeUnderstoodIsRemovedWithoutAWrite) {
  for (const char* text : {"", "something else\n", "orvanel session-only setting\npid 12\n",
                           "orvanel session-only setting\npid 12\nstarted 3\nboot b\nearlier maybe\n"}) {
    SCOPED_TRACE(text);
    folder_.write("toolkit-accessibility.restore", text);
    FakeStore store(true);
    SessionOnlySetting later = keeper(store, kSecond);
    EXPECT_FALSE(later.recoverAbandoned());
    EXPECT_EQ(store.writes, 0);
    EXPECT_FALSE(recordExists());
  }
}

TEST(ProcessIdentity, TellsThisProcessFromOneThatEnded) {
  const std::optional<ProcessIdentity> self = currentProcessIdentity();
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->pid, ::getpid());
  EXPECT_TRUE(processStillRuns(*self));
  ProcessIdentity restarted = *self;
  restarted.startTicks += 1;
  EXPECT_FALSE(processStillRuns(restarted));
  ProcessIdentity otherBoot = *self;
  otherBoot.bootId = "another boot";
  EXPECT_FALSE(processStillRuns(otherBoot));
}

}  // namespace
}  // namespace orvanel::platform
