// The status item's History submenu over a real recorder (capture off, on the fake loop): its
// items, the destructive mark, and the rebuilds that tell the menu's renderer.
#include "app/compose/history_submenu.h"

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/loop/serial_queue.h"
#include "app/history/activity_history.h"
#include "app/history/tests/history_fixture.h"
#include "base/testing/temp_directory.h"
#include "platform/desktop/no_desktop.h"

namespace orvanel::app::compose {
namespace {

using history_testing::kT0;

// The conversation's face of the recorder, as the shell sees it.
struct ShownHistory final : ports::HistoryPort {
  app::ActivityHistory* real = nullptr;
  void start() override { real->start(); }
  void stop() override { real->stop(); }
  void resume() override { real->resume(); }
  void configureSummaries(const std::shared_ptr<hands::Hands>&) override {}
  ports::HistoryHealth health() const override { return {}; }
  app::ActivityHistory* recorder() override { return real; }
};

// The titles of a menu: "-" for a separator, "!" after a destructive title, "~" after a
// disabled one.
std::vector<std::string> titles(const ports::Menu& menu) {
  std::vector<std::string> list;
  for (const ports::MenuItem& item : menu.items) {
    list.push_back(item.separator ? "-" : item.title + (item.destructive ? "!" : "") + (item.enabled ? "" : "~"));
  }
  return list;
}

std::vector<std::string> expected(std::string status, std::vector<std::string> last) {
  std::vector<std::string> list{std::move(status), "Open History", "-", "Pause for 15 min", "Pause for 1 hour",
                                "Pause until tomorrow", "Resume History", "-"};
  list.insert(list.end(), last.begin(), last.end());
  return list;
}

void choose(const ports::Menu& menu, const std::string& title) {
  for (const ports::MenuItem& item : menu.items) {
    if (item.title == title) {
      ASSERT_TRUE(item.action) << title;
      // A copy, as renderers run it: the action rebuilds the menu that holds it.
      const std::function<void()> action = item.action;
      action();
      return;
    }
  }
  ADD_FAILURE() << "no item " << title;
}

class HistorySubmenuTest : public ::testing::Test {
 public:
  void SetUp() override {
    history_testing::useTimeZone("UTC");
    loop_.stepWallClock(seconds(kT0) -
                        std::chrono::duration_cast<Duration>(loop_.wallNow().time_since_epoch()));
    store_ = std::make_shared<PreferenceStore>(
        resolveProgramFolders(Program::kApp, {}, home_.path()).preferences,
        *PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, home_.path()).preferences,
            "orvanel-tests-m"), loop_.clock());
    preferences_ = std::make_unique<AppPreferences>(store_, center_, true);
    submenu_ = std::make_unique<HistorySubmenu>(*preferences_, center_);
    submenu_->onOpen = [this] { ++opens_; };
    submenu_->onResult = [this](const std::string& text) { results_.push_back(text); };
  }
  void TearDown() override {
    submenu_.reset();
    recorder_.reset();
  }

  // Gives the menu a recorder that captures nothing.
  void attachRecorder() {
    auto queue = std::make_unique<ManualSerialQueue>();
    queue_ = queue.get();
    ActivityHistoryDeps deps{loop_, desktop_, *preferences_, center_, Environment{{"CORVANTIS_TEST", "1"}},
                             resolveProgramFolders(Program::kApp, {}, home_.path())};
    deps.queue = std::move(queue);
    deps.contextQueue = std::make_unique<ManualSerialQueue>();
    Result<std::shared_ptr<app::ActivityHistory>> made =
        app::ActivityHistory::create(std::move(deps), folder_.path() + "/h", false, HistoryControls::create(loop_));
    ASSERT_TRUE(made.ok()) << made.error();
    recorder_ = std::move(made).value();
    shown_.real = recorder_.get();
    submenu_->history = [this]() -> ports::HistoryPort* { return &shown_; };
  }
  void settle() {
    for (bool ran = true; ran;) {
      loop_.runUntilIdle();
      ran = queue_ != nullptr && queue_->runNext();
    }
  }
  // A menu as a renderer holds it, counting the changes it is told of.
  std::shared_ptr<ports::Menu> shownMenu() {
    std::shared_ptr<ports::Menu> menu = submenu_->makeMenu();
    menu->changed = [this] { ++changes_; };
    return menu;
  }

  test_support::TempDirectory home_{"orvanel-submenu-home-"};
  test_support::TempDirectory folder_{"orvanel-submenu-"};
  FakeMainLoop loop_;
  NotificationCenter center_;
  platform::NoDesktop desktop_;
  std::shared_ptr<PreferenceStore> store_;
  std::unique_ptr<AppPreferences> preferences_;
  std::unique_ptr<HistorySubmenu> submenu_;
  std::shared_ptr<app::ActivityHistory> recorder_;
  ShownHistory shown_;
  ManualSerialQueue* queue_ = nullptr;
  int opens_ = 0;
  int changes_ = 0;
  std::vector<std::string> results_;
};

TEST_F(HistorySubmenuTest, WithoutAConversationEveryItemShowsAndOpenAndResumeStillWork) {
  submenu_->history = []() -> ports::HistoryPort* { return nullptr; };
  preferences_->setHistoryEnabled(false);
  const std::shared_ptr<ports::Menu> menu = shownMenu();
  EXPECT_EQ(titles(*menu), expected("Not available~", {"Erase the last 15 minutes"}));
  EXPECT_FALSE(menu->items[0].action);
  choose(*menu, "Open History");
  choose(*menu, "Resume History");
  choose(*menu, "Erase the last 15 minutes");
  EXPECT_EQ(opens_, 1);
  EXPECT_TRUE(preferences_->historyEnabled());
  EXPECT_EQ(titles(*menu), expected("Not available~", {"Erase the last 15 minutes"}));
  EXPECT_TRUE(results_.empty());
  // A stand-in history that is no recorder counts as none.
  ShownHistory standIn;
  submenu_->history = [&standIn]() -> ports::HistoryPort* { return &standIn; };
  menu->aboutToOpen(*menu);
  EXPECT_EQ(menu->items[0].title, "Not available");
}

TEST_F(HistorySubmenuTest, AMenuMadeBeforeItsRecorderShowsItOnceTheRecorderComesWithoutBeingOpened) {
  submenu_->history = []() -> ports::HistoryPort* { return nullptr; };
  const std::shared_ptr<ports::Menu> menu = shownMenu();
  ASSERT_EQ(menu->items[0].title, "Not available");
  // Recording is off, so no status change follows the recorder's arrival.
  preferences_->setHistoryEnabled(false);
  attachRecorder();
  submenu_->recorderChanged();
  EXPECT_EQ(titles(*menu), expected("Paused~", {"Erase the last 15 minutes"}));
  EXPECT_EQ(changes_, 1) << "the renderer learns of the rebuild";
  choose(*menu, "Pause for 15 min");
  EXPECT_EQ(menu->items[0].title, "Paused until 10:15");
}

TEST_F(HistorySubmenuTest, StatusChangesAndActionsRebuildTheMenuAndTellItsRenderer) {
  attachRecorder();
  const std::shared_ptr<ports::Menu> menu = shownMenu();
  EXPECT_EQ(titles(*menu), expected("Paused~", {"Erase the last 15 minutes"}));

  recorder_->start();
  EXPECT_EQ(titles(*menu), expected("Recording~", {"Erase the last 15 minutes"}));
  EXPECT_GE(changes_, 1);

  changes_ = 0;
  choose(*menu, "Pause for 1 hour");
  EXPECT_EQ(menu->items[0].title, "Paused until 11:00");
  EXPECT_GE(changes_, 1);
  choose(*menu, "Resume History");
  EXPECT_EQ(menu->items[0].title, "Recording");

  // Arming posts no status: the action's own rebuild shows the red confirmation.
  changes_ = 0;
  choose(*menu, "Erase the last 15 minutes");
  EXPECT_EQ(titles(*menu), expected("Recording~", {"Delete the last 15 minutes?!", "Cancel deletion"}));
  EXPECT_EQ(changes_, 1);
  choose(*menu, "Cancel deletion");
  EXPECT_EQ(titles(*menu), expected("Recording~", {"Erase the last 15 minutes"}));

  choose(*menu, "Erase the last 15 minutes");
  choose(*menu, "Delete the last 15 minutes?");
  changes_ = 0;
  settle();
  EXPECT_EQ(results_, std::vector<std::string>{"Deleted 0 snapshots."});
  EXPECT_EQ(titles(*menu), expected("Recording~", {"Erase the last 15 minutes"}));
  EXPECT_GE(changes_, 1) << "the finished erase reaches the renderer";
}

TEST_F(HistorySubmenuTest, OpeningRebuildsWithoutTellingAndCopiesAreNotFollowed) {
  attachRecorder();
  const std::shared_ptr<ports::Menu> menu = shownMenu();
  const std::shared_ptr<ports::Menu> copy = ports::copyMenu(*menu);
  EXPECT_FALSE(copy->changed);
  recorder_->controls()->confirmErase();  // armed behind the menu's back
  menu->aboutToOpen(*menu);
  EXPECT_EQ(changes_, 0) << "the renderer rebuilt it itself";
  EXPECT_EQ(menu->items.back().title, "Cancel deletion");
  EXPECT_EQ(copy->items.back().title, "Erase the last 15 minutes");
  copy->aboutToOpen(*copy);
  EXPECT_EQ(copy->items.back().title, "Cancel deletion");
}

TEST_F(HistorySubmenuTest, AMenuOutlivingItsSubmenuDoesNothing) {
  attachRecorder();
  const std::shared_ptr<ports::Menu> menu = shownMenu();
  const std::function<void()> pause = menu->items[3].action;
  submenu_.reset();
  recorder_->start();  // posts the status: nobody follows it any more
  pause();
  menu->aboutToOpen(*menu);
  EXPECT_TRUE(recorder_->recording());
  EXPECT_EQ(changes_, 0);
}

}  // namespace
}  // namespace orvanel::app::compose
