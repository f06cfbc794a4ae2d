// SessionOnlySetting against a settings store in memory: the user's value (true, false or
// never set) survives a switch that stores true, whether its process ends normally, is
// killed and a later one starts, or shares the switch with other holders in any order; a
// value someone else stores while the switch is held stays.
#include "platform/desktop/session_only_setting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <vector>
#include <string>

#include "base/testing/temp_directory.h"

namespace orvanel::platform {
namespace {

// A store of one key in memory, reporting writes as the settings service does: a write that
// changes the value is reported to every reader, one of an unchanged value to none. Reads and
// writes can be refused.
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
    store(written);
    return {};
  }
  std::uint64_t offWritesSeen() override { return offReported; }

  // A write by any process.
  void store(std::optional<bool> next) {
    if (next == value) return;
    value = next;
    if (next != std::optional<bool>(true)) ++offReported;
  }

  std::optional<bool> value;
  int writes = 0;
  // The reported writes that left the value off, also those of other processes.
  std::uint64_t offReported = 0;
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
  static void switchOn(FakeStore& store) { store.store(true); }
  // A value stored by someone else (the user's `gsettings set`).
  static void storedByOthers(FakeStore& store, std::optional<bool> value) { store.store(value); }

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
    const Result<SessionOnlySetting::Switch> remembered = first.rememberBeforeSwitch();
    ASSERT_TRUE(remembered.ok());
    EXPECT_EQ(remembered.value(), SessionOnlySetting::Switch::kGoAhead);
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
      ASSERT_TRUE(killed.rememberBeforeSwitch().ok());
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

TEST_F(SessionOnlySettingTest, TheLastHolderToEndPutsTheValueBack) {
  const ProcessIdentity kApp{1003, 950, "boot-a"};
  running_.pids.insert(kApp.pid);
  struct Case {
    const char* order;
    std::vector<int> ends;  // indexes of the holders in the order they end
    std::vector<bool> killed;  // whether each end is a kill (no putBack)
  };
  const Case cases[] = {
      {"switcher first", {0, 1, 2}, {false, false, false}},
      {"switcher last", {2, 1, 0}, {false, false, false}},
      {"switcher in the middle, the last one killed", {1, 0, 2}, {false, false, true}},
      {"all but the last killed", {0, 1, 2}, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    FakeStore store(false);
    std::vector<std::unique_ptr<SessionOnlySetting>> holders;
    for (const ProcessIdentity& self : {kFirst, kSecond, kApp}) {
      holders.push_back(std::make_unique<SessionOnlySetting>(
          store, record(), self, [this](const ProcessIdentity& p) { return running_(p); }));
    }
    // The first switches; the others find the switch on and join.
    ASSERT_TRUE(holders[0]->rememberBeforeSwitch().ok());
    switchOn(store);
    holders[1]->followHolders();
    holders[2]->followHolders();
    for (const auto& holder : holders) EXPECT_TRUE(holder->holdsRecord());
    const std::vector<ProcessIdentity> selves{kFirst, kSecond, kApp};
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      const bool last = i + 1 == c.ends.size();
      if (c.killed[i]) {
        running_.pids.erase(selves[c.ends[i]].pid);
      } else {
        holders[c.ends[i]]->putBack();
      }
      if (!last) {
        EXPECT_EQ(store.value, std::optional<bool>(true)) << "after end " << i;
        EXPECT_TRUE(recordExists());
      }
    }
    if (c.killed.back()) {
      // The last one was killed: the next start puts back.
      SessionOnlySetting next(store, record(), {1004, 1, "boot-a"},
                              [this](const ProcessIdentity& p) { return running_(p); });
      EXPECT_TRUE(next.recoverAbandoned());
    }
    EXPECT_EQ(store.value, std::optional<bool>(false));
    EXPECT_FALSE(recordExists());
    running_.pids = {kFirst.pid, kSecond.pid, kApp.pid};
  }
}

TEST_F(SessionOnlySettingTest, AValueStoredByOthersWhileHeldStays) {
  struct Case {
    std::optional<bool> earlier;
    std::optional<bool> users;
    std::optional<bool> kept;
  };
  // A true stored over the switch's true is the value a holder wrote, and no write the store
  // reports: the earlier value comes back.
  for (const Case& c : {Case{std::nullopt, false, false}, Case{false, std::nullopt, std::nullopt},
                        Case{std::nullopt, true, std::nullopt}}) {
    const std::optional<bool> users = c.users;
    SCOPED_TRACE("the user had " + valueText(c.earlier) + " and stores " + valueText(users));
    FakeStore store(c.earlier);
    SessionOnlySetting first = keeper(store, kFirst);
    SessionOnlySetting second = keeper(store, kSecond);
    ASSERT_TRUE(first.rememberBeforeSwitch().ok());
    switchOn(store);
    second.followHolders();
    storedByOthers(store, users);
    // Noticed by the holder that ends first, kept by the one that puts back.
    first.putBack();
    second.putBack();
    EXPECT_EQ(store.value, c.kept);
    EXPECT_FALSE(recordExists());
  }
}

TEST_F(SessionOnlySettingTest, ARecordOfAKilledProcessIsTakenOverWithItsValue) {
  FakeStore store(std::nullopt);
  {
    SessionOnlySetting killed = keeper(store, kFirst);
    ASSERT_TRUE(killed.rememberBeforeSwitch().ok());
    switchOn(store);
  }
  running_.pids.erase(kFirst.pid);
  // The session's accessibility was switched off meanwhile, the stored value left true.
  store.value = false;
  SessionOnlySetting later = keeper(store, kSecond);
  ASSERT_TRUE(later.rememberBeforeSwitch().ok());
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
    EXPECT_TRUE(first.rememberBeforeSwitch().ok());
    EXPECT_FALSE(first.holdsRecord());
    EXPECT_FALSE(recordExists());
  }
  {
    SCOPED_TRACE("a refused put-back keeps the record for the next start");
    FakeStore store(false);
    {
      SessionOnlySetting first = keeper(store, kFirst);
      ASSERT_TRUE(first.rememberBeforeSwitch().ok());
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
    const std::string missing = folder_ / "missing/toolkit-accessibility.restore";
    SessionOnlySetting first(store, missing, kFirst, [](const ProcessIdentity&) { return false; });
    const Result<SessionOnlySetting::Switch> remembered = first.rememberBeforeSwitch();
    // The caller must not switch: the error names the file that could not be written.
    ASSERT_FALSE(remembered.ok());
    EXPECT_EQ(remembered.error(), "open " + missing + ".lock: No such file or directory");
    EXPECT_FALSE(first.holdsRecord());
    EXPECT_EQ(store.value, std::optional<bool>(false));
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

// The session's accessibility as the bus launcher keeps it: its status follows the stored
// value, and switching it on stores true.
struct Session {
  FakeStore store{std::nullopt};
  bool on = false;
  int switches = 0;

  void userStores(std::optional<bool> value) {
    store.store(value);
    on = value == std::optional<bool>(true);
  }
};

// A process that relies on the switch and asks for it as the desktop backend does: while it
// is on, it follows the holders; while it is off, it switches unless told the user's choice.
class Holder {
 public:
  Holder(Session& session, SessionOnlySetting& setting) : session_(session), setting_(setting) {}

  // Whether the switch is on after the ask.
  bool ask() {
    if (session_.on) {
      setting_.followHolders();
      return true;
    }
    const Result<SessionOnlySetting::Switch> remembered = setting_.rememberBeforeSwitch();
    if (!remembered.ok() || remembered.value() != SessionOnlySetting::Switch::kGoAhead) return false;
    session_.store.store(true);
    session_.on = true;
    ++session_.switches;
    setting_.followHolders();
    return true;
  }

 private:
  Session& session_;
  SessionOnlySetting& setting_;
};

class HoldersTest : public SessionOnlySettingTest {
 protected:
  static inline const ProcessIdentity kService{1001, 500, "boot-a"};
  static inline const ProcessIdentity kApp{1003, 950, "boot-a"};

  HoldersTest() { running_.pids = {kService.pid, kApp.pid}; }
  std::unique_ptr<SessionOnlySetting> process(Session& session, const ProcessIdentity& self) {
    return std::make_unique<SessionOnlySetting>(
        session.store, record(), self, [this](const ProcessIdentity& p) { return running_(p); });
  }
  // The next start after the last holder was killed.
  bool nextStartRecovers(Session& session) {
    SessionOnlySetting next(session.store, record(), {1004, 1, "boot-a"},
                            [this](const ProcessIdentity& p) { return running_(p); });
    return next.recoverAbandoned();
  }
};

// The user writes once (false, or back to never set) while the app and a service rely on the
// switch; the app keeps asking by itself, a service only when a client asks it. No holder
// switches over the user's value, and it is what stays once every holder ended, whichever
// holder switched, whenever the write comes, and whether the last holder ends or is killed.
TEST_F(HoldersTest, TheUsersSingleWriteStaysWithTheAppAmongTheHolders) {
  enum Moment { kBeforeTheOtherJoins, kWhileBothHold, kAfterTheSwitcherLeft, kAfterTheOtherLeft };
  const char* const kMoments[] = {"before the other joins", "while both hold",
                                  "after the switcher left", "after the other left"};
  for (const std::optional<bool> earlier : {std::optional<bool>(), std::optional<bool>(false)}) {
    for (const bool appSwitches : {true, false}) {
      for (const std::optional<bool> written : {std::optional<bool>(false), std::optional<bool>()}) {
        for (const Moment moment :
             {kBeforeTheOtherJoins, kWhileBothHold, kAfterTheSwitcherLeft, kAfterTheOtherLeft}) {
          for (const bool lastKilled : {false, true}) {
            SCOPED_TRACE(std::string("earlier ") + valueText(earlier) + ", the " +
                         (appSwitches ? "app" : "service") + " switches, the user writes " +
                         valueText(written) + " " + kMoments[moment] + ", the last holder " +
                         (lastKilled ? "killed" : "ends"));
            Session session;
            session.store.value = earlier;
            running_.pids = {kService.pid, kApp.pid};
            const auto app = process(session, kApp);
            const auto service = process(session, kService);
            Holder appAsks(session, *app);
            Holder serviceAsks(session, *service);
            Holder& switcher = appSwitches ? appAsks : serviceAsks;
            Holder& other = appSwitches ? serviceAsks : appAsks;
            SessionOnlySetting& switcherSetting = appSwitches ? *app : *service;
            SessionOnlySetting& otherSetting = appSwitches ? *service : *app;
            const ProcessIdentity switcherSelf = appSwitches ? kApp : kService;
            const ProcessIdentity otherSelf = appSwitches ? kService : kApp;
            bool appRuns = true;

            const auto userWrites = [&] {
              session.userStores(written);
              // The app asks by itself, again and again.
              for (int ask = 0; appRuns && ask < 3; ++ask) EXPECT_FALSE(appAsks.ask()) << "ask " << ask;
              EXPECT_FALSE(session.on);
            };
            // ends(first, last): `first` puts back; `last` puts back or is killed.
            const auto ends = [&](SessionOnlySetting& first, const ProcessIdentity& firstSelf,
                                  SessionOnlySetting& last, const ProcessIdentity& lastSelf) {
              first.putBack();
              running_.pids.erase(firstSelf.pid);
              appRuns = !(firstSelf == kApp);
              if (moment == kAfterTheSwitcherLeft || moment == kAfterTheOtherLeft) userWrites();
              if (lastKilled) {
                running_.pids.erase(lastSelf.pid);
                (void)nextStartRecovers(session);
              } else {
                last.putBack();
              }
            };

            ASSERT_TRUE(switcher.ask());
            if (moment == kBeforeTheOtherJoins) {
              userWrites();
              EXPECT_FALSE(other.ask()) << "the other holder starts and asks";
            } else {
              EXPECT_TRUE(other.ask());
              EXPECT_TRUE(otherSetting.holdsRecord());
            }
            if (moment == kWhileBothHold) userWrites();
            if (moment == kAfterTheSwitcherLeft) {
              ends(switcherSetting, switcherSelf, otherSetting, otherSelf);
            } else {
              ends(otherSetting, otherSelf, switcherSetting, switcherSelf);
            }
            EXPECT_EQ(session.store.value, written);
            EXPECT_EQ(session.switches, 1);
            EXPECT_FALSE(recordExists());
            ::unlink(record().c_str());
          }
        }
      }
    }
  }
}

// The user writes twice while the app and a service hold the switch, and a holder asks in
// between: it switches nothing over the first write, and the second write is what stays.
TEST_F(HoldersTest, AHoldersAskBetweenTwoUserWritesSwitchesNothing) {
  const std::optional<bool> kUnset;
  for (const std::optional<bool> first : {std::optional<bool>(false), kUnset}) {
    for (const std::optional<bool> second :
         {std::optional<bool>(true), std::optional<bool>(false), kUnset}) {
      for (const bool appAsksBetween : {true, false}) {
        SCOPED_TRACE("the user writes " + valueText(first) + ", the " +
                     (appAsksBetween ? "app" : "service") + " asks, the user writes " +
                     valueText(second));
        Session session;
        session.store.value = false;
        const auto service = process(session, kService);
        const auto app = process(session, kApp);
        Holder serviceAsks(session, *service);
        Holder appAsks(session, *app);
        ASSERT_TRUE(serviceAsks.ask());
        ASSERT_TRUE(appAsks.ask());
        session.userStores(first);
        EXPECT_FALSE((appAsksBetween ? appAsks : serviceAsks).ask());
        session.userStores(second);
        const bool on = second == std::optional<bool>(true);
        EXPECT_EQ(appAsks.ask(), on);
        EXPECT_EQ(serviceAsks.ask(), on);
        service->putBack();
        app->putBack();
        EXPECT_EQ(session.store.value, second);
        EXPECT_EQ(session.switches, 1);
        EXPECT_FALSE(recordExists());
        ::unlink(record().c_str());
      }
    }
  }
  {
    SCOPED_TRACE("a switch that did not take yet is no user's write: the next one switches");
    Session session;
    session.store.value = false;
    const auto service = process(session, kService);
    const auto app = process(session, kApp);
    Holder appAsks(session, *app);
    // The service remembered, and its switch has not taken.
    ASSERT_TRUE(service->rememberBeforeSwitch().ok());
    EXPECT_TRUE(appAsks.ask());
    EXPECT_EQ(session.switches, 1);
    app->putBack();
    service->putBack();
    EXPECT_EQ(session.store.value, std::optional<bool>(false));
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
