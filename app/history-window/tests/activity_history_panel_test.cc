// The History window's controller and page in a real GTK window over a real journal: the
// history on a scratch folder (capture disabled), the core's fake loop and a manual queue for
// its work, a scripted question service, and the user's input synthesized on the widgets.
// Runs inside a desktop session of its own (tests/x11_session).
#include "app/history-window/gtk/activity_history_panel.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/loop/serial_queue.h"
#include "app/core/prefs/app_preferences.h"
#include "app/history-window/gtk/history_header.h"
#include "app/history-window/gtk/history_journal_view.h"
#include "app/history-window/gtk/synthetic_input.h"
#include "app/history-window/history_journal.h"
#include "app/history-window/history_question.h"
#include "app/history/activity_history.h"
#include "app/gtk/tests/gtk_spin.h"
#include "app/history/tests/history_fixture.h"
#include "app/history-window/tests/quiet_recorder.h"
#include "base/testing/temp_directory.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::app::history_window {
namespace {

// 2026-03-02T10:35:00Z and that day's midnight (UTC).
constexpr double kNow = 1772447700;
constexpr double kToday = 1772409600;

class ActivityHistoryPanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    history_testing::useTimeZone("UTC");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  void SetUp() override {
    history_testing::useTimeZone("UTC");
    loop_.stepWallClock(seconds(kNow) -
                        std::chrono::duration_cast<Duration>(loop_.wallNow().time_since_epoch()));
    Result<platform::sim::SceneModel> scene = platform::sim::parseScene(
        R"({"permissions": {"accessibility": true, "screen_capture": true}})", "/s.json");
    ASSERT_TRUE(scene.ok());
    desktop_ = std::make_unique<platform::sim::SimDesktop>(std::move(scene).value());
    store_ = std::make_shared<PreferenceStore>(
        resolveProgramFolders(Program::kApp, {}, home_.path()).preferences,
        *PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, home_.path()).preferences,
            "orvanel-panel"), loop_.clock());
    preferences_ = std::make_unique<AppPreferences>(store_, center_, true);
    {
      // One snapshot today at 10:00, so the clear menu has something to erase.
      std::unique_ptr<HistoryStore> store =
          history_testing::makeStore(folder_.path(), home_.path());
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->append(history_testing::entry(1772445600, "Editor", "Doc 1", "draft")));
    }
    history_window_testing::QuietRecorder recorder = history_window_testing::openQuietRecorder(
        loop_, *desktop_, *preferences_, center_, home_.path(), folder_.path());
    ASSERT_TRUE(recorder.history);
    history_ = recorder.history;
    queue_ = recorder.queue;
    // The service answers only when the test says so.
    question_ = HistoryQuestion::create(
        loop_,
        [this](const std::string& text, HistoryQuestion::Reply reply) {
          asked_.push_back(text);
          reply_ = std::move(reply);
          return "r" + std::to_string(asked_.size());
        },
        [this](const std::string& id) { cancelled_.push_back(id); });
    panel_ = std::make_unique<ActivityHistoryPanel>(ActivityHistoryPanel::Setup{
        loop_, loop_.clock(), center_, history_, nullptr, question_, nullptr});
  }

  void TearDown() override {
    panel_.reset();
    history_.reset();
  }

  // Runs the loop, the history's queue and GTK until nothing is left to do.
  bool settle() {
    return testing::spinGtkUntil([&] {
      bool ran = false;
      for (int round = 0; round < 100; ++round) {
        loop_.runUntilIdle();
        if (!queue_->runNext()) break;
        ran = true;
      }
      loop_.runUntilIdle();
      return !ran && panel_->model().outstanding() == 0 && !panel_->model().refreshing() &&
             panel_->view().settled();
    });
  }

  bool play(const std::string& action) {
    const bool played = panel_->view().play(Json::parse(action));
    EXPECT_TRUE(settle());
    return played;
  }

  Json view() const { return panel_->view().dump(); }
  GtkWidget* window() const { return GTK_WIDGET(panel_->window()); }

  test_support::TempDirectory home_{"orvanel-panel-home-"};
  test_support::TempDirectory folder_{"orvanel-panel-"};
  FakeMainLoop loop_;
  NotificationCenter center_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  std::shared_ptr<PreferenceStore> store_;
  std::unique_ptr<AppPreferences> preferences_;
  ManualSerialQueue* queue_ = nullptr;
  std::shared_ptr<ActivityHistory> history_;
  std::shared_ptr<HistoryQuestion> question_;
  std::vector<std::string> asked_;
  std::vector<std::string> cancelled_;
  HistoryQuestion::Reply reply_;
  std::unique_ptr<ActivityHistoryPanel> panel_;
};

TEST_F(ActivityHistoryPanelTest, ShowingTwiceKeepsOneWindowAndOneRefreshTimer) {
  panel_->show();
  ASSERT_TRUE(settle());
  const std::size_t timers = loop_.timerCount();
  panel_->show();
  ASSERT_TRUE(settle());
  EXPECT_EQ(loop_.timerCount(), timers);
  EXPECT_TRUE(gtk_widget_get_visible(window()));
  EXPECT_EQ(panel_->model().opened.get(), std::set<double>{kToday});

  // Every 20 s the journal asks for the day list again.
  const auto before = panel_->model().days.assignments() + panel_->model().blocks.assignments();
  loop_.advance(seconds(19.9));
  EXPECT_FALSE(panel_->model().refreshing());
  loop_.advance(seconds(0.1));
  EXPECT_TRUE(panel_->model().refreshing());
  ASSERT_TRUE(settle());
  // An unchanged history publishes nothing new.
  EXPECT_EQ(panel_->model().days.assignments() + panel_->model().blocks.assignments(), before);
}

TEST_F(ActivityHistoryPanelTest, ClosingWhileAQuestionWaitsCancelsItAndOnlyHides) {
  panel_->show();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(play(R"({"do":"ask","text":"What was that invoice?"})"));
  EXPECT_EQ(asked_, std::vector<std::string>{"What was that invoice?"});
  EXPECT_EQ(view()["answer"]["text"], "Checking your history\u2026");
  EXPECT_EQ(view()["answer"]["sources"], nullptr);

  ASSERT_TRUE(requestClose(window()));
  ASSERT_TRUE(settle());
  EXPECT_FALSE(gtk_widget_get_visible(window()));
  EXPECT_FALSE(panel_->refreshing());
  EXPECT_EQ(cancelled_, std::vector<std::string>{"r1"});
  EXPECT_EQ(question_->answer.get(), "");
  // The ask bar stays as the user left it; the empty answer shows no area.
  EXPECT_EQ(view()["ask_bar"], true);
  EXPECT_EQ(view()["answer"], nullptr);

  // Closed, the journal is not refreshed.
  loop_.advance(seconds(40));
  EXPECT_FALSE(panel_->model().refreshing());

  panel_->show();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(gtk_widget_get_visible(window()));
  EXPECT_TRUE(panel_->refreshing());
}

TEST_F(ActivityHistoryPanelTest, AnAnswerShowsItsSourcesAndEscapeClearsIt) {
  panel_->show();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(play(R"({"do":"ask","text":"  invoice?"})"));
  EXPECT_EQ(view()["focus"], "ask");
  reply_(hands::HandsResult{"done", R"({"answer":"You paid.","sources":[1772445600,1772447400]})", "", 1});
  ASSERT_TRUE(settle());
  EXPECT_EQ(view()["answer"],
            Json::parse(R"({"text":"You paid.","sources":{"label":"2 sources","enabled":true}})"));

  // A failure shows the client's message and a disabled count of none.
  ASSERT_TRUE(play(R"({"do":"ask","text":"again"})"));
  reply_(hands::HandsResult{"failed", "Couldn't reach the action service.", "", 0});
  ASSERT_TRUE(settle());
  EXPECT_EQ(
      view()["answer"],
      Json::parse(
          R"({"text":"Couldn't reach the action service.","sources":{"label":"0 sources","enabled":false}})"));
  EXPECT_FALSE(play(R"({"do":"sources"})"));

  ASSERT_TRUE(play(R"({"do":"key","keys":"escape"})"));
  EXPECT_EQ(view()["ask_bar"], false);
  EXPECT_EQ(view()["answer"], nullptr);
  EXPECT_EQ(question_->answer.get(), "");
}

TEST_F(ActivityHistoryPanelTest, EscapeWhileTheSheetIsUpOnlyDismissesTheSheet) {
  panel_->show();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(play(R"({"do":"ask","text":"draft?"})"));
  reply_(hands::HandsResult{"done", R"({"answer":"A draft.","sources":[]})", "", 1});
  ASSERT_TRUE(play(R"({"do":"click_block","start":1772445600})"));
  ASSERT_TRUE(play(R"({"do":"snapshot","start":1772445600,"index":0})"));
  ASSERT_NE(view()["sheet"], nullptr);

  ASSERT_TRUE(play(R"({"do":"key","keys":"escape"})"));
  EXPECT_EQ(view()["sheet"], nullptr);
  EXPECT_EQ(view()["ask_bar"], true);
  EXPECT_EQ(question_->answer.get(), "A draft.");

  ASSERT_TRUE(play(R"({"do":"key","keys":"escape"})"));
  EXPECT_EQ(view()["ask_bar"], false);
  EXPECT_EQ(question_->answer.get(), "");
}

TEST_F(ActivityHistoryPanelTest, TheSchemeFollowsTheDesktopSettings) {
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name", "Adwaita",
               nullptr);
  EXPECT_EQ(panel_->view().scheme(), ColorScheme::kLight);
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_EQ(panel_->view().scheme(), ColorScheme::kDark);
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  EXPECT_EQ(panel_->view().scheme(), ColorScheme::kLight);
  g_object_set(settings, "gtk-theme-name", "Adwaita-dark", nullptr);
  EXPECT_EQ(panel_->view().scheme(), ColorScheme::kDark);
  g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
  EXPECT_EQ(panel_->view().scheme(), ColorScheme::kLight);
}

TEST_F(ActivityHistoryPanelTest, AHeaderWiderThanTheWindowScrollsInsteadOfWidening) {
  // A title far wider than the window.
  GtkCssProvider* wide = gtk_css_provider_new();
  gtk_css_provider_load_from_data(wide, ".history-title { font-size: 300px; }", -1, nullptr);
  GdkScreen* screen = gtk_widget_get_screen(window());
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(wide),
                                            GTK_STYLE_PROVIDER_PRIORITY_USER);
  panel_->show();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(testing::spinGtkUntil([&] { return gtk_widget_get_allocated_width(window()) > 0; }));
  GtkWidget* page = gtk_bin_get_child(GTK_BIN(window()));
  GList* children = gtk_container_get_children(GTK_CONTAINER(page));
  GtkWidget* header = GTK_WIDGET(children->data);
  g_list_free(children);
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(header));
  GtkAdjustment* across = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(header));
  EXPECT_GT(gtk_adjustment_get_upper(across), gtk_adjustment_get_page_size(across));
  EXPECT_EQ(gtk_widget_get_allocated_width(window()), ActivityHistoryPanel::kWidth);
  // No scrollbar takes room: the row fills the scroller's height.
  GtkWidget* row = gtk_bin_get_child(GTK_BIN(header));
  EXPECT_EQ(gtk_widget_get_allocated_height(row), gtk_widget_get_allocated_height(header));
  gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(wide));
  g_object_unref(wide);
}

TEST_F(ActivityHistoryPanelTest, TheSourcesLinkHighlightsAndScrollsToTheNewestCitedBlock) {
  {
    // A block every ten minutes since midnight, so the day's rows are taller than the list.
    std::unique_ptr<HistoryStore> store = history_testing::makeStore(folder_.path(), home_.path());
    ASSERT_TRUE(store);
    for (double start = kToday; start < kToday + 10 * 3600; start += 600) {
      ASSERT_TRUE(store->append(history_testing::entry(start, "Editor", "Doc 1", "draft")));
    }
  }
  panel_->show();
  ASSERT_TRUE(settle());
  GtkWidget* page = gtk_bin_get_child(GTK_BIN(window()));
  GList* children = gtk_container_get_children(GTK_CONTAINER(page));
  GtkWidget* list = GTK_WIDGET(g_list_last(children)->data);
  g_list_free(children);
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(list));
  GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list));
  ASSERT_EQ(gtk_adjustment_get_value(down), 0);

  ASSERT_TRUE(play(R"({"do":"ask","text":"When did I start?"})"));
  reply_(hands::HandsResult{"done", R"({"answer":"Early.","sources":[1772409600,1772411400]})", "", 1});
  ASSERT_TRUE(settle());
  ASSERT_TRUE(play(R"({"do":"sources"})"));
  EXPECT_EQ(panel_->model().highlighted.get(), (std::set<double>{1772409600, 1772411400}));
  // The rows are newest first: the cited 00:30 block sits near the bottom, now in view once
  // the list has built its rows.
  loop_.advance(seconds(1));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(testing::spinGtkUntil([&] { return gtk_adjustment_get_value(down) > 0; }));
}

TEST_F(ActivityHistoryPanelTest, TheInfoButtonTogglesItsPopoverWithTheSavedOnlyHereSentence) {
  panel_->show();
  ASSERT_TRUE(settle());
  HistoryHeader& header = panel_->view().header();
  EXPECT_FALSE(header.infoShown());
  header.pressInfo();
  EXPECT_TRUE(testing::spinGtkUntil([&] { return header.infoShown(); }));
  EXPECT_EQ(header.infoText(),
            "Saved only on this computer. Recording follows the History switch in Settings.");
  header.pressInfo();
  EXPECT_TRUE(testing::spinGtkUntil([&] { return !header.infoShown(); }));
}

TEST_F(ActivityHistoryPanelTest, ReturnWithOnlySpacesAsksNothing) {
  panel_->show();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(play(R"({"do":"ask","text":" \t  "})"));
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(view()["ask_bar"], true);
  EXPECT_EQ(view()["answer"], nullptr);
}

TEST_F(ActivityHistoryPanelTest, CtrlFFocusesTheSearchWhereverTheFocusIs) {
  panel_->show();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(play(R"({"do":"ask","text":"x"})"));
  ASSERT_EQ(view()["focus"], "ask");
  ASSERT_TRUE(play(R"({"do":"key","keys":"ctrl+f"})"));
  EXPECT_EQ(view()["focus"], "search");
}

TEST_F(ActivityHistoryPanelTest, TheRecordingStatusFollowsTheNotificationAtOnce) {
  panel_->show();
  ASSERT_TRUE(settle());
  EXPECT_EQ(view()["header"]["status"], "Paused");
  EXPECT_EQ(view()["header"]["dot"], false);
  history_->start();  // posts the status notification
  EXPECT_EQ(view()["header"]["status"], "Recording");
  EXPECT_EQ(view()["header"]["dot"], true);
  history_->stop();
  EXPECT_EQ(view()["header"]["status"], "Paused");
  EXPECT_EQ(view()["header"]["dot"], false);
}

TEST_F(ActivityHistoryPanelTest, TheClearMenuArmsOneItemAtATimeAndErasesOnTheSecondPress) {
  panel_->show();
  ASSERT_TRUE(settle());
  const auto labels = [this] {
    std::vector<std::string> shown;
    const Json dump = view();
    for (const Json& item : dump["header"]["clear"]) {
      shown.push_back(item["label"].get<std::string>() +
                      (item["destructive"].get<bool>() ? "!" : ""));
    }
    return shown;
  };
  ASSERT_TRUE(play(R"({"do":"clear","item":"hour"})"));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Delete last hour?!", "Today", "All history"}));
  ASSERT_TRUE(play(R"({"do":"clear","item":"today"})"));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Last hour", "Delete today?!", "All history"}));
  EXPECT_EQ(panel_->model().status.get(), "");
  ASSERT_TRUE(play(R"({"do":"clear","item":"today"})"));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Last hour", "Today", "All history"}));
  EXPECT_EQ(panel_->model().status.get(), "Deleted 1 snapshots.");
}

}  // namespace
}  // namespace orvanel::app::history_window
