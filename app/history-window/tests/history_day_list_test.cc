// The History window's day list in a real GTK window over a real journal: the history on a
// scratch folder (capture disabled), the core's fake loop and manual queues for its work,
// and the user's input synthesized on the widgets. Runs inside a desktop session of its
// own (tests/x11_session).
#include "app/history-window/gtk/days/history_day_list.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/loop/serial_queue.h"
#include "app/core/prefs/app_preferences.h"
#include "app/history-window/gtk/days/history_block_view.h"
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

using history_testing::entry;

// 2026-03-02T10:35:00Z, a Monday; its day, the day before and Friday 27 February.
constexpr double kNow = 1772447700;
constexpr double kToday = 1772409600;
constexpr double kYesterday = 1772323200;
constexpr double kFriday = 1772150400;
// The fixture's blocks: Editor at 10:00, Mail at 10:30 (running), yesterday's Notes at 15:00.
constexpr double kEditor = 1772445600;
constexpr double kMail = 1772447400;
constexpr double kNotes = 1772377200;

// Editor every 30 s from 10:00:00 to 10:09:30, Mail from 10:30:00 to 10:34:30, four notes
// yesterday at 15:00 and one old entry on Friday.
std::vector<HistoryEntry> journalFixture() {
  std::vector<HistoryEntry> entries;
  for (int n = 0; n < 20; ++n) {
    entries.push_back(entry(kEditor + 30 * n, "Editor", "Doc 1", "draft line " + std::to_string(n),
                            "org.example.editor"));
  }
  for (int n = 0; n < 10; ++n) {
    entries.push_back(entry(kMail + 30 * n, "Mail", "Inbox",
                            "invoice 4471 message " + std::to_string(n), "org.example.mail"));
  }
  for (int n = 0; n < 4; ++n) {
    entries.push_back(entry(kNotes + 30 * n, "Editor", "Notes",
                            n == 3 ? "note 3 invoice" : "note " + std::to_string(n),
                            "org.example.editor"));
  }
  entries.push_back(entry(kFriday + 12 * 3600, "Editor", "Old", "old", "org.example.editor"));
  return entries;
}

class HistoryDayListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    history_testing::useTimeZone("UTC");
    // One installed application, in a data folder of the suite's own, before GIO reads any.
    static test_support::TempDirectory data("orvanel-days-data-");
    std::filesystem::create_directories(data.path() + "/applications");
    std::ofstream(data.path() + "/applications/org.example.viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true\nIcon=text-x-generic\n";
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The pointer rests off the window, so only synthesized crossings make a row hovered.
    GdkDisplay* display = gdk_display_get_default();
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                    gdk_display_get_default_screen(display), 1279, 799);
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
            "orvanel-days"), loop_.clock());
    preferences_ = std::make_unique<AppPreferences>(store_, center_, true);
  }

  void TearDown() override { close(); }

  void close() {
    if (list_) dismiss();
    list_.reset();
    if (window_) gtk_widget_destroy(window_);
    window_ = nullptr;
    journal_.reset();
    history_.reset();
  }

  // Writes `entries`, then opens the history, the journal and the window, and refreshes.
  void open(const std::vector<HistoryEntry>& entries, ColorScheme scheme = ColorScheme::kLight) {
    close();
    ++opened_;
    {
      std::unique_ptr<HistoryStore> store = history_testing::makeStore(folder(), home_.path());
      ASSERT_TRUE(store);
      ASSERT_TRUE(history_window_testing::appendAll(*store, entries));
      if (editWhileClosed_) editWhileClosed_(*store);
    }
    history_window_testing::QuietRecorder recorder = history_window_testing::openQuietRecorder(
        loop_, *desktop_, *preferences_, center_, home_.path(), folder());
    ASSERT_TRUE(recorder.history);
    history_ = recorder.history;
    queue_ = recorder.queue;
    journal_ =
        HistoryJournal::create(history_, HistoryQuestion::over(loop_, nullptr), loop_.clock());
    list_ = std::make_unique<HistoryDayList>(journal_, loop_.clock());
    list_->setScheme(scheme);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 880, 720);
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
    gtk_box_pack_start(GTK_BOX(page), list_->searchRow(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), list_->statusLine(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), list_->list(), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), page);
    list_->setSheetParent(GTK_WINDOW(window_));
    gtk_widget_show_all(window_);
    journal_->refresh();
    ASSERT_TRUE(settle());
  }

  // A fresh history folder for every open.
  std::string folder() const { return folder_.path() + "/h" + std::to_string(opened_); }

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
      return !ran && journal_->outstanding() == 0 && !journal_->refreshing() && list_->settled();
    });
  }

  // Plays `action` and settles.
  bool play(const char* action) {
    const bool played = list_->play(Json::parse(action));
    EXPECT_TRUE(settle());
    return played;
  }

  Json day(double start) const {
    const Json dump = list_->dump();
    for (const Json& shown : dump["days"]) {
      if (shown["start"] == start) return shown;
    }
    ADD_FAILURE() << "no card for " << start;
    return nullptr;
  }
  Json row(double start) const {
    const Json dump = list_->dump();
    for (const Json& card : dump["days"]) {
      for (const Json& shown : card["rows"]) {
        if (shown.value("start", 0.0) == start) return shown;
      }
    }
    return nullptr;
  }
  void dismiss() {
    if (list_->sheetShown()) list_->dismissSheet();
  }

  test_support::TempDirectory home_{"orvanel-days-home-"};
  test_support::TempDirectory folder_{"orvanel-days-"};
  FakeMainLoop loop_;
  NotificationCenter center_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  std::shared_ptr<PreferenceStore> store_;
  std::unique_ptr<AppPreferences> preferences_;
  ManualSerialQueue* queue_ = nullptr;
  std::function<void(HistoryStore&)> editWhileClosed_;
  std::shared_ptr<ActivityHistory> history_;
  std::shared_ptr<HistoryJournal> journal_;
  std::unique_ptr<HistoryDayList> list_;
  GtkWidget* window_ = nullptr;
  int opened_ = 0;
};

TEST_F(HistoryDayListTest, AnEmptyHistoryShowsOnlyTheEmptyText) {
  open({});
  const Json dump = list_->dump();
  EXPECT_EQ(dump["empty"],
            "Nothing recorded yet. History records what's on screen while it's on (Settings \u203a "
            "History).");
  EXPECT_EQ(dump["days"], Json::array());
  EXPECT_EQ(dump["status_line"], nullptr);
  EXPECT_EQ(dump["sheet"], nullptr);
  EXPECT_EQ(dump["search"],
            (Json{{"text", ""}, {"placeholder", "Search apps, pages, people, or screen text"}}));
  EXPECT_EQ(dump.size(), 5u);
}

TEST_F(HistoryDayListTest, ShowsDaysNewestFirstWithTodaysRowsAndTheirGap) {
  open(journalFixture());
  const Json dump = list_->dump();
  EXPECT_EQ(dump["empty"], nullptr);
  ASSERT_EQ(dump["days"].size(), 3u);
  const Json today = dump["days"][0];
  EXPECT_EQ(today["title"], "Today");
  EXPECT_EQ(today["count"], "\u00b7 2 blocks");
  EXPECT_EQ(today["open"], true);
  EXPECT_EQ(dump["days"][1]["title"], "Yesterday");
  EXPECT_EQ(dump["days"][1]["count"], "\u00b7 1 block");
  EXPECT_EQ(dump["days"][1]["open"], false);
  EXPECT_EQ(dump["days"][1]["rows"], Json::array());
  EXPECT_EQ(dump["days"][2]["title"], "Fri 27 Feb");
  EXPECT_EQ(dump["days"][2]["start"], kFriday);

  ASSERT_EQ(today["rows"].size(), 3u);
  const Json running = today["rows"][0];
  EXPECT_EQ(running["start"], kMail);
  EXPECT_EQ(running["time"], "10:30");
  EXPECT_EQ(running["title"], "Now");
  EXPECT_EQ(running["chip"], "summarising at 10:40");
  EXPECT_EQ(running["dot"], "red");
  EXPECT_EQ(running["summary"], "Inbox");
  EXPECT_EQ(running["italic"], true);
  EXPECT_EQ(running["apps"], Json::parse(R"([{"kind":"initial","text":"M","tooltip":"Mail"}])"));
  EXPECT_EQ(running["background"], "clear");
  EXPECT_EQ(running["controls"], nullptr);
  EXPECT_EQ(running["snapshots"], Json::array());
  EXPECT_EQ(today["rows"][1], (Json{{"kind", "gap"}, {"text", "Away \u00b7 10:10\u201310:30"}}));
  const Json finished = today["rows"][2];
  EXPECT_EQ(finished["start"], kEditor);
  EXPECT_EQ(finished["time"], "10:00");
  EXPECT_EQ(finished["title"], "Work in Editor");
  EXPECT_EQ(finished["chip"], nullptr);
  EXPECT_EQ(finished["dot"], "muted");
  EXPECT_EQ(finished["summary"], "Doc 1");
}

TEST_F(HistoryDayListTest, GapRowsNeedTwentyMinutesAway) {
  struct Case {
    const char* name;
    double secondStart;  // the newer block; the older one runs 10:00–10:10
    std::vector<Json> kinds;
  };
  const Case cases[] = {
      {"600 s away", kEditor + 1200, {"block", "block"}},
      {"1,200 s away", kEditor + 1800, {"block", "gap", "block"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open({entry(kEditor, "Editor", "Doc 1", "a", "org.example.editor"),
          entry(c.secondStart, "Mail", "Inbox", "b", "org.example.mail")});
    const Json today = day(kToday);
    std::vector<Json> kinds;
    for (const Json& shown : today["rows"]) kinds.push_back(shown["kind"]);
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST_F(HistoryDayListTest, RuleSummariesAreItalicAndModelSummariesUpright) {
  editWhileClosed_ = [](HistoryStore& store) {
    HistoryResult<std::vector<hands::HistoryBlock>> blocks = store.blocks(kToday);
    ASSERT_TRUE(blocks.ok());
    for (const hands::HistoryBlock& block : blocks.value()) {
      if (block.start != kEditor) continue;
      ASSERT_TRUE(store.saveSummary(block, "Drafting", "Wrote the draft.", kNow).ok());
    }
  };
  open(journalFixture());
  EXPECT_EQ(row(kEditor)["title"], "Drafting");
  EXPECT_EQ(row(kEditor)["summary"], "Wrote the draft.");
  EXPECT_EQ(row(kEditor)["italic"], false);
  EXPECT_EQ(row(kMail)["italic"], true);
}

TEST_F(HistoryDayListTest, AppsShowTheirDesktopEntrysIconElseTheirInitial) {
  open({entry(kEditor, "Viewer", "A", "a", "org.example.viewer"),
        entry(kEditor + 30, "Viewer", "B", "b", "org.other.viewer"),
        entry(kEditor + 60, "\u00c9lan", "C", "c")});
  EXPECT_EQ(row(kEditor)["apps"], Json::parse(R"([
      {"kind": "icon", "text": "text-x-generic", "tooltip": "Viewer"},
      {"kind": "initial", "text": "V", "tooltip": "Viewer"},
      {"kind": "initial", "text": "\u00c9", "tooltip": "\u00c9lan"}])"));
}

TEST_F(HistoryDayListTest, ARunningBlockShowsItsTitleOnceItsEndHasPassed) {
  open(journalFixture());
  EXPECT_EQ(row(kMail)["title"], "Now");
  loop_.stepWallClock(seconds(600));
  // Closing and opening the day rebuilds its rows, which judges the running state again.
  ASSERT_TRUE(play(R"({"do":"toggle_day","start":1772409600})"));
  EXPECT_EQ(row(kMail), nullptr);
  ASSERT_TRUE(play(R"({"do":"toggle_day","start":1772409600})"));
  EXPECT_EQ(row(kMail)["title"], "Work in Mail");
  EXPECT_EQ(row(kMail)["chip"], nullptr);
  EXPECT_EQ(row(kMail)["dot"], "muted");
}

TEST_F(HistoryDayListTest, TypingASearchShowsOnlyMatchingRowsAndOpensTheirDays) {
  open(journalFixture());
  ASSERT_TRUE(play(R"({"do":"search","text":"invoice"})"));
  EXPECT_EQ(*journal_->query, "invoice");
  EXPECT_EQ(*journal_->matches, (std::set<double>{kNotes, kMail}));
  const Json dump = list_->dump();
  EXPECT_EQ(dump["search"]["text"], "invoice");
  const Json today = day(kToday);
  ASSERT_EQ(today["rows"].size(), 1u);
  EXPECT_EQ(today["rows"][0]["start"], kMail);
  EXPECT_EQ(today["rows"][0]["background"], "highlight");
  const Json yesterday = day(kYesterday);
  EXPECT_EQ(yesterday["open"], true);
  ASSERT_EQ(yesterday["rows"].size(), 1u);
  EXPECT_EQ(yesterday["rows"][0]["start"], kNotes);

  // Clearing the field searches the empty text: every row and the gap come back.
  ASSERT_TRUE(play(R"({"do":"search","text":""})"));
  EXPECT_EQ(*journal_->matches, std::set<double>{});
  EXPECT_EQ(day(kToday)["rows"].size(), 3u);
  EXPECT_EQ(row(kMail)["background"], "clear");
}

TEST_F(HistoryDayListTest, TheDeleteConfirmationStaysWithoutHoverAndMovesToAnotherRow) {
  open(journalFixture());
  ASSERT_TRUE(play(R"({"do":"hover","start":1772445600})"));
  EXPECT_EQ(row(kEditor)["background"], "hover");
  EXPECT_EQ(row(kEditor)["controls"], (Json{{"delete", "trash"}, {"snapshots", "list"}}));
  EXPECT_FALSE(play(R"({"do":"delete_block","start":1772447400})"))
      << "the other row's controls are hidden";
  ASSERT_TRUE(play(R"({"do":"delete_block","start":1772445600})"));
  ASSERT_TRUE(play(R"({"do":"unhover","start":1772445600})"));
  EXPECT_EQ(row(kEditor)["background"], "clear");
  EXPECT_EQ(row(kEditor)["controls"], (Json{{"delete", "Delete?"}, {"snapshots", "list"}}));
  EXPECT_EQ(*journal_->confirmation, "block-1772445600.0");

  // Arming another row moves the confirmation there.
  ASSERT_TRUE(play(R"({"do":"hover","start":1772447400})"));
  ASSERT_TRUE(play(R"({"do":"delete_block","start":1772447400})"));
  ASSERT_TRUE(play(R"({"do":"unhover","start":1772447400})"));
  EXPECT_EQ(row(kEditor)["controls"], nullptr);
  EXPECT_EQ(row(kMail)["controls"], (Json{{"delete", "Delete?"}, {"snapshots", "list"}}));

  // The second press erases the block's ten minutes.
  ASSERT_TRUE(play(R"({"do":"delete_block","start":1772447400})"));
  EXPECT_EQ(list_->dump()["status_line"], "Deleted 10 snapshots.");
  EXPECT_EQ(*journal_->confirmation, std::nullopt);
  EXPECT_EQ(row(kMail), nullptr);
  EXPECT_NE(row(kEditor), nullptr);
}

TEST_F(HistoryDayListTest, SnapshotLinesOpenTheSheetWithoutCollapsingTheRow) {
  open(journalFixture());
  EXPECT_FALSE(play(R"({"do":"snapshot","start":1772447400,"index":0})"));
  ASSERT_TRUE(play(R"({"do":"click_block","start":1772447400})"));
  EXPECT_EQ(*journal_->expanded, std::set<double>{kMail});
  const Json snapshots = row(kMail)["snapshots"];
  ASSERT_EQ(snapshots.size(), 10u);
  EXPECT_EQ(
      snapshots[0],
      Json::parse(R"({"heading":"Mail · Inbox","text":"invoice 4471 message 0","time":"10:30"})"));
  EXPECT_EQ(snapshots[9]["time"], "10:34");

  ASSERT_TRUE(play(R"({"do":"snapshot","start":1772447400,"index":0})"));
  EXPECT_EQ(list_->dump()["sheet"],
            Json::parse(R"({"heading":"Mail · Inbox","text":"invoice 4471 message 0"})"));
  EXPECT_EQ(*journal_->expanded, std::set<double>{kMail});
  ASSERT_TRUE(play(R"({"do":"copy"})"));
  EXPECT_TRUE(list_->sheetShown());
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied, "invoice 4471 message 0");
  g_free(copied);

  // Another line replaces the sheet; the same line again presents it again.
  ASSERT_TRUE(play(R"({"do":"snapshot","start":1772447400,"index":9})"));
  EXPECT_EQ(list_->dump()["sheet"]["text"], "invoice 4471 message 9");
  ASSERT_TRUE(play(R"({"do":"done"})"));
  EXPECT_EQ(list_->dump()["sheet"], nullptr);
  EXPECT_FALSE(play(R"({"do":"done"})"));
  ASSERT_TRUE(play(R"({"do":"snapshot","start":1772447400,"index":9})"));
  EXPECT_EQ(list_->dump()["sheet"]["text"], "invoice 4471 message 9");
  list_->dismissSheet();
  EXPECT_FALSE(list_->sheetShown());

  // The row's own click collapses it.
  ASSERT_TRUE(play(R"({"do":"click_block","start":1772447400})"));
  EXPECT_EQ(*journal_->expanded, std::set<double>{});
  EXPECT_EQ(row(kMail)["snapshots"], Json::array());
}

// The colours drawn in one column of the list (exact pixels only, as "#rrggbb") and the
// colour of one pixel.
struct Drawn {
  std::set<std::string> column;
  std::string pixel;
};
Drawn draw(GtkWidget* widget, int columnX, int pixelX, int pixelY) {
  // Lays the window out now, as its next frame would.
  gtk_container_check_resize(GTK_CONTAINER(gtk_widget_get_toplevel(widget)));
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cairo = cairo_create(surface);
  gtk_widget_draw(widget, cairo);
  cairo_destroy(cairo);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto at = [&](int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, data + y * stride + 4 * x, 4);
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", value & 0xffffffu);
    return std::string(text);
  };
  Drawn drawn;
  for (int y = 0; y < height; ++y) drawn.column.insert(at(columnX, y));
  drawn.pixel = at(pixelX, pixelY);
  cairo_surface_destroy(surface);
  return drawn;
}

TEST_F(HistoryDayListTest, DrawsCardsAndTimelineDotsInTheSchemesColours) {
  // The dots' column: the card's border and padding, the row's padding, the time column,
  // the spacing and half the timeline column.
  constexpr int kDotX = 1 + 22 + 8 + 52 + 10 + 11;
  struct Case {
    ColorScheme scheme;
    const char* card;
    const char* muted;
  };
  const Case cases[] = {{ColorScheme::kLight, "#ece7e0", "#8d867e"},
                        {ColorScheme::kDark, "#242321", "#8a847d"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    open(journalFixture(), c.scheme);
    const Drawn drawn = draw(list_->list(), kDotX, 600, 10);
    EXPECT_EQ(drawn.pixel, c.card);
    EXPECT_TRUE(drawn.column.contains("#ff3b30")) << "the running block's red dot";
    EXPECT_TRUE(drawn.column.contains(c.muted)) << "the finished block's dot";
  }
  // Switching the scheme redraws in the other colours.
  list_->setScheme(ColorScheme::kLight);
  ASSERT_TRUE(settle());
  EXPECT_EQ(draw(list_->list(), kDotX, 600, 10).pixel, "#ece7e0");
}

TEST_F(HistoryDayListTest, TheTimelineStopsAtTheDotOfTheFirstAndLastRowsOnly) {
  open({});
  DaysContext context{*journal_, loop_.clock(), nullptr, [](const HistoryEntry&) {},
                      ColorScheme::kLight};
  hands::HistoryBlock block;
  block.start = kEditor;
  block.end = kEditor + 600;
  block.title = "Work in Editor";
  block.summary = "Doc 1";
  block.source = "rules";
  // The line's column, and rows of pixels above and below the dot (centred 23 from the top).
  constexpr int kLineX = 8 + 52 + 10 + 11;
  struct Case {
    const char* name;
    bool first;
    bool last;
    bool above;
    bool below;
  };
  const Case cases[] = {
      {"the only row", true, true, false, false},
      {"the first row", true, false, false, true},
      {"a middle row", false, false, true, true},
      {"the last row", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* window = gtk_offscreen_window_new();
    HistoryBlockView row(context, block, c.first, c.last);
    gtk_container_add(GTK_CONTAINER(window), row.widget());
    gtk_widget_set_size_request(window, 400, -1);
    gtk_widget_show_all(window);
    gtk_container_check_resize(GTK_CONTAINER(window));
    const int height = gtk_widget_get_allocated_height(row.widget());
    ASSERT_GT(height, 40);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, height);
    cairo_t* cairo = cairo_create(surface);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_paint(cairo);
    gtk_widget_draw(row.widget(), cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    const auto drawn = [&](int y) {
      const unsigned char* pixel = cairo_image_surface_get_data(surface) +
                                   y * cairo_image_surface_get_stride(surface) + 4 * kLineX;
      return (pixel[0] & pixel[1] & pixel[2]) != 0xff;
    };
    EXPECT_EQ(drawn(1), c.above);
    EXPECT_EQ(drawn(12), c.above);
    EXPECT_TRUE(drawn(23)) << "the dot";
    EXPECT_EQ(drawn(30), c.below);
    EXPECT_EQ(drawn(height - 1), c.below);
    cairo_surface_destroy(surface);
    gtk_container_remove(GTK_CONTAINER(window), row.widget());
    gtk_widget_destroy(window);
  }
}

// Calls `visit` for `root` and every widget below it, parents first; `visit` returns false
// to skip a widget's children.
void walkWidgets(GtkWidget* root, const std::function<bool(GtkWidget*)>& visit) {
  if (!visit(root) || !GTK_IS_CONTAINER(root)) return;
  std::vector<GtkWidget*> children;
  gtk_container_forall(
      GTK_CONTAINER(root),
      +[](GtkWidget* child, gpointer data) {
        static_cast<std::vector<GtkWidget*>*>(data)->push_back(child);
      },
      &children);
  for (GtkWidget* child : children) walkWidgets(child, visit);
}

// The visible button below `root` whose tooltip is `tooltip`, or, without a tooltip, the
// `index`-th visible button with the style class `style`.
GtkWidget* findButton(GtkWidget* root, const char* tooltip, const char* style = nullptr,
                      int index = 0) {
  std::vector<GtkWidget*> found;
  walkWidgets(root, [&](GtkWidget* widget) {
    if (!gtk_widget_is_visible(widget)) return false;
    if (GTK_IS_BUTTON(widget)) {
      gchar* tip = gtk_widget_get_tooltip_text(widget);
      const bool named =
          tooltip ? tip && std::string(tip) == tooltip
                  : gtk_style_context_has_class(gtk_widget_get_style_context(widget), style);
      g_free(tip);
      if (named) found.push_back(widget);
    }
    return true;
  });
  return index < static_cast<int>(found.size()) ? found[index] : nullptr;
}

// The input window GTK made for `widget` (a button's), searched below its toplevel's window.
GdkWindow* inputWindowOf(GtkWidget* widget) {
  std::function<GdkWindow*(GdkWindow*)> search = [&](GdkWindow* window) -> GdkWindow* {
    gpointer owner = nullptr;
    gdk_window_get_user_data(window, &owner);
    if (owner == widget && gdk_window_get_window_type(window) == GDK_WINDOW_CHILD) return window;
    for (GList* child = gdk_window_peek_children(window); child; child = child->next) {
      if (GdkWindow* found = search(GDK_WINDOW(child->data))) return found;
    }
    return nullptr;
  };
  return search(gtk_widget_get_window(gtk_widget_get_toplevel(widget)));
}

// A primary-button press and release on `widget`, routed by GTK as the display's would be.
void pressWithThePointer(GtkWidget* widget) {
  GdkWindow* window = inputWindowOf(widget);
  ASSERT_NE(window, nullptr);
  // The pointer can only be over a window the window manager has shown.
  ASSERT_TRUE(testing::spinGtkUntil([&] { return gdk_window_is_viewable(window) != FALSE; }));
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  // The pointer enters the widget first: a button clicks only when released inside it.
  GdkEvent* enter = gdk_event_new(GDK_ENTER_NOTIFY);
  enter->crossing.window = GDK_WINDOW(g_object_ref(window));
  enter->crossing.detail = GDK_NOTIFY_NONLINEAR;
  enter->crossing.mode = GDK_CROSSING_NORMAL;
  enter->crossing.x = 2;
  enter->crossing.y = 2;
  enter->crossing.time = GDK_CURRENT_TIME;
  gdk_event_set_device(enter, pointer);
  gtk_main_do_event(enter);
  gdk_event_free(enter);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.button = GDK_BUTTON_PRIMARY;
    event->button.x = 2;
    event->button.y = 2;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

TEST_F(HistoryDayListTest, PressesOnControlsAndSnapshotLinesNeverReachTheRow) {
  open(journalFixture());
  ASSERT_TRUE(play(R"({"do":"hover","start":1772445600})"));
  GtkWidget* show = findButton(list_->list(), "Show snapshots");
  ASSERT_NE(show, nullptr);
  const std::uint64_t before = journal_->expanded.assignments();
  pressWithThePointer(show);
  ASSERT_TRUE(settle());
  EXPECT_EQ(journal_->expanded.assignments(), before + 1);
  // Toggled once, by the control alone: a press that also reached the row would undo it.
  EXPECT_EQ(*journal_->expanded, std::set<double>{kEditor});
  EXPECT_EQ(row(kEditor)["snapshots"].size(), 20u);

  GtkWidget* line = findButton(list_->list(), nullptr, "days-snapshot", 3);
  ASSERT_NE(line, nullptr);
  pressWithThePointer(line);
  ASSERT_TRUE(settle());
  EXPECT_EQ(list_->dump()["sheet"],
            Json::parse(R"({"heading":"Editor · Doc 1","text":"draft line 3"})"));
  EXPECT_EQ(*journal_->expanded, std::set<double>{kEditor});
}

// The labels below `root` with the style class `style`.
std::vector<GtkWidget*> labelsWithClass(GtkWidget* root, const char* style) {
  std::vector<GtkWidget*> found;
  walkWidgets(root, [&](GtkWidget* widget) {
    if (GTK_IS_LABEL(widget) &&
        gtk_style_context_has_class(gtk_widget_get_style_context(widget), style)) {
      found.push_back(widget);
    }
    return true;
  });
  return found;
}

TEST_F(HistoryDayListTest, LongSummariesStopAtThreeLinesAndSnapshotTextsAtTwo) {
  std::string words;
  for (int n = 0; n < 120; ++n) words += "invoice ";
  open({entry(kEditor, "Editor", "Doc 1", words, "org.example.editor")});
  ASSERT_TRUE(play(R"({"do":"click_block","start":1772445600})"));
  gtk_container_check_resize(GTK_CONTAINER(window_));
  const std::vector<GtkWidget*> texts = labelsWithClass(list_->list(), "days-snapshot-text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(texts[0]))), 2);
  EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(texts[0]))));

  // A long model summary is cut after three lines; the row still holds all of it.
  hands::HistoryBlock block;
  block.start = kEditor;
  block.end = kEditor + 600;
  block.summary = words;
  block.source = "model";
  DaysContext context{*journal_, loop_.clock(), nullptr, [](const HistoryEntry&) {},
                      ColorScheme::kLight};
  GtkWidget* window = gtk_offscreen_window_new();
  HistoryBlockView row(context, block, true, true);
  gtk_container_add(GTK_CONTAINER(window), row.widget());
  gtk_widget_set_size_request(window, 600, -1);
  gtk_widget_show_all(window);
  gtk_container_check_resize(GTK_CONTAINER(window));
  const std::vector<GtkWidget*> summaries = labelsWithClass(row.widget(), "days-summary");
  ASSERT_EQ(summaries.size(), 1u);
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(summaries[0]));
  EXPECT_EQ(pango_layout_get_line_count(layout), 3);
  EXPECT_TRUE(pango_layout_is_ellipsized(layout));
  EXPECT_EQ(row.dump()["summary"], words);
  EXPECT_EQ(row.dump()["italic"], false);
  gtk_container_remove(GTK_CONTAINER(window), row.widget());
  gtk_widget_destroy(window);
}

TEST_F(HistoryDayListTest, ActionsWithoutTheirTargetAreRefused) {
  open(journalFixture());
  for (const char* action :
       {R"({"do":"toggle_day","start":1})", R"({"do":"click_block","start":1772377200})",
        R"({"do":"hover"})", R"({"do":"copy"})", R"({"do":"ask","text":"x"})",
        R"({"do":"snapshot","start":1772447400,"index":-1})"}) {
    SCOPED_TRACE(action);
    EXPECT_FALSE(list_->play(Json::parse(action)));
  }
  EXPECT_FALSE(list_->scrollToBlock(kNotes)) << "its day is closed";
}

TEST_F(HistoryDayListTest, ScrollingToABlockCentresItsRowOnceItsDayIsShown) {
  open(journalFixture());
  ASSERT_TRUE(play(R"({"do":"click_block","start":1772447400})"));  // ten snapshot lines
  GtkAdjustment* adjustment =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list_->list()));
  ASSERT_TRUE(list_->scrollToBlock(kEditor));
  const double editor = gtk_adjustment_get_value(adjustment);
  EXPECT_GT(editor, 0);
  ASSERT_TRUE(list_->scrollToBlock(kMail));
  EXPECT_LT(gtk_adjustment_get_value(adjustment), editor);

  // A day whose blocks have arrived but are not shown yet is shown before scrolling.
  journal_->toggleDay(kYesterday);
  queue_->runAll();
  loop_.runUntilIdle();
  ASSERT_FALSE(list_->settled());
  EXPECT_TRUE(list_->scrollToBlock(kNotes));
  EXPECT_GT(gtk_adjustment_get_value(adjustment), editor);
  EXPECT_TRUE(settle());
  EXPECT_FALSE(list_->scrollToBlock(kFriday + 12 * 3600)) << "its day is closed";
}

TEST_F(HistoryDayListTest, CtrlFFocusesTheSearchField) {
  open(journalFixture());
  gtk_window_set_focus(GTK_WINDOW(window_), nullptr);
  EXPECT_FALSE(list_->searchFocused());
  list_->focusSearch();
  EXPECT_TRUE(list_->searchFocused());
}

}  // namespace
}  // namespace orvanel::app::history_window
