// The History window's journal over a real activity history on a scratch store, with the
// history's work run step by step on a manual queue and the wall clock on the fake loop,
// in a time zone whose midnights are not UTC's: refreshing, loading, searching, toggling,
// erasing and revealing an answer's sources, and which published values each reassigns.
#include "app/history-window/history_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/loop/serial_queue.h"
#include "app/core/prefs/app_preferences.h"
#include "app/core/prefs/notification_center.h"
#include "app/core/prefs/preference_store.h"
#include "app/history/tests/history_fixture.h"
#include "app/history-window/tests/quiet_recorder.h"
#include "base/testing/temp_directory.h"
#include "platform/desktop/no_desktop.h"

namespace orvanel::app::history_window {
namespace {

using history_testing::entry;
using history_testing::kT0;

// In Europe/Berlin (UTC+1 until 29 March): now is 2026-03-02 11:35 local.
constexpr double kNow = kT0 + 2100;
constexpr double kToday = 1772406000;      // 2026-03-02 00:00 local
constexpr double kYesterday = 1772319600;  // 2026-03-01 00:00 local
constexpr double kFeb27 = 1772146800;      // 2026-02-27 00:00 local
// The fixture's blocks: Editor "Doc 1" at 11:00 and Mail "Inbox" at 11:30 today, Editor
// "Notes" at 16:00 yesterday ("note 3 invoice" the last of its four snapshots).
constexpr double kEditorBlock = kT0;
constexpr double kMailBlock = kT0 + 1800;
constexpr double kNotesBlock = 1772377200;

// Today's blocks, 35 entries in all: 20 Editor at 11:00, 10 Mail at 11:30, 4 Notes
// yesterday and one on 27 February.
void fillHistory(const std::string& folder, const std::string& home) {
  std::unique_ptr<HistoryStore> store = history_testing::makeStore(folder, home);
  ASSERT_TRUE(store);
  std::vector<HistoryEntry> entries;
  for (int i = 0; i < 20; ++i) {
    entries.push_back(entry(kEditorBlock + 30 * i, "Editor", "Doc 1",
                            "draft line " + std::to_string(i), "org.example.editor"));
  }
  for (int i = 0; i < 10; ++i) {
    entries.push_back(entry(kMailBlock + 30 * i, "Mail", "Inbox",
                            "invoice 4471 message " + std::to_string(i), "org.example.mail"));
  }
  for (int i = 0; i < 4; ++i) {
    entries.push_back(entry(kNotesBlock + 30 * i, "Editor", "Notes",
                            "note " + std::to_string(i) + (i == 3 ? " invoice" : ""),
                            "org.example.editor"));
  }
  entries.push_back(entry(kFeb27 + 13 * 3600, "Editor", "Old", "old", "org.example.editor"));
  ASSERT_TRUE(history_window_testing::appendAll(*store, entries));
}

class HistoryJournalTest : public ::testing::Test {
 protected:
  // The filled store is written once (its creation syncs the disk many times) and copied
  // for each test.
  static void SetUpTestSuite() {
    history_testing::useTimeZone("Europe/Berlin");
    filled_ = new test_support::TempDirectory("orvanel-journal-filled-");
    fillHistory(filled_->path() + "/h", filled_->path() + "/home");
  }
  static void TearDownTestSuite() {
    delete filled_;
    filled_ = nullptr;
  }
  static void copyFilled(const std::string& folder) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    for (const auto& file : std::filesystem::directory_iterator(filled_->path() + "/h")) {
      std::filesystem::copy_file(file.path(), folder + "/" + file.path().filename().string());
    }
  }

  void SetUp() override {
    history_testing::useTimeZone("Europe/Berlin");
    loop_.stepWallClock(seconds(kNow) -
                        std::chrono::duration_cast<Duration>(loop_.wallNow().time_since_epoch()));
    preferences_ = std::make_unique<AppPreferences>(
        std::make_shared<PreferenceStore>(
            resolveProgramFolders(Program::kApp, {}, home_.path()).preferences,
            *PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, home_.path()).preferences,
                                        "orvanel-tests-journal"),
            loop_.clock()),
        center_, true);
  }
  void TearDown() override {
    journal_.reset();
    question_.reset();
    history_.reset();
  }

  // The journal over a history on `folder` (default: the filled fixture) with capture
  // disabled, and a question whose replies the test gives.
  HistoryJournal& make(std::string folder = "") {
    if (folder.empty()) {
      folder = folder_.path() + "/h";
      copyFilled(folder);
    }
    history_window_testing::QuietRecorder recorder = history_window_testing::openQuietRecorder(
        loop_, desktop_, *preferences_, center_, home_.path(), folder);
    history_ = recorder.history;
    queue_ = recorder.queue;
    question_ = HistoryQuestion::create(
        loop_,
        [this](const std::string&, HistoryQuestion::Reply reply) {
          reply_ = std::move(reply);
          return std::string("q");
        },
        [](const std::string&) {});
    journal_ = HistoryJournal::create(history_, question_, loop_.clock());
    return *journal_;
  }

  // Runs the history's work and delivers its answers until nothing is left.
  void settle() {
    for (bool ran = true; ran;) {
      loop_.runUntilIdle();
      ran = queue_->runNext();
    }
  }
  // Runs the oldest waiting history work and delivers its answer.
  void deliverNext() {
    ASSERT_TRUE(queue_->runNext());
    loop_.runUntilIdle();
  }
  // The question answered with these sources.
  void answerWith(const std::string& sources) {
    question_->ask("which?");
    reply_(hands::HandsResult{"done", R"({"answer":"a","sources":)" + sources + "}", "", 0});
  }
  std::vector<std::string> entries() const {
    return history_testing::rows(folder_.path() + "/h/history.sqlite",
                                 "select count(*) from entries");
  }
  // Every published value's assignment count, in declaration order.
  std::vector<std::uint64_t> assignments() const {
    const HistoryJournal& j = *journal_;
    return {
        j.days.assignments(),         j.blocks.assignments(),      j.opened.assignments(),
        j.expanded.assignments(),     j.snapshots.assignments(),   j.query.assignments(),
        j.matches.assignments(),      j.highlighted.assignments(), j.status.assignments(),
        j.confirmation.assignments(), j.recording.assignments(),   j.recordingStatus.assignments()};
  }
  static std::vector<double> starts(const std::vector<hands::HistoryBlock>& blocks) {
    std::vector<double> out;
    for (const hands::HistoryBlock& block : blocks) out.push_back(block.start);
    return out;
  }

  test_support::TempDirectory home_{"orvanel-journal-home-"};
  test_support::TempDirectory folder_{"orvanel-journal-"};
  FakeMainLoop loop_;
  NotificationCenter center_;
  platform::NoDesktop desktop_;
  std::unique_ptr<AppPreferences> preferences_;
  std::shared_ptr<ActivityHistory> history_;
  std::shared_ptr<HistoryQuestion> question_;
  std::shared_ptr<HistoryJournal> journal_;
  ManualSerialQueue* queue_ = nullptr;
  HistoryQuestion::Reply reply_;
  static test_support::TempDirectory* filled_;
};

test_support::TempDirectory* HistoryJournalTest::filled_ = nullptr;

TEST_F(HistoryJournalTest, TheFirstRefreshOpensTodayAndLoadsItsBlocks) {
  HistoryJournal& journal = make();
  EXPECT_EQ(journal.now(), kNow);
  EXPECT_EQ(journal.dayKey(kNow), kToday);
  journal.refresh();
  EXPECT_EQ(*journal.opened, std::set<double>{kToday});
  EXPECT_TRUE(journal.refreshing());
  EXPECT_EQ(journal.outstanding(), 2u);  // today's blocks and the day list
  settle();
  EXPECT_FALSE(journal.refreshing());
  EXPECT_EQ(journal.outstanding(), 0u);
  EXPECT_EQ(*journal.days, (std::vector<HistoryDay>{{kToday, 2}, {kYesterday, 1}, {kFeb27, 1}}));
  ASSERT_EQ(journal.blocks->size(), 1u);
  EXPECT_EQ(starts(journal.blocks->at(kToday)), (std::vector<double>{kMailBlock, kEditorBlock}));
  // The history is not recording: the initial state already says so and is kept.
  EXPECT_FALSE(*journal.recording);
  EXPECT_EQ(*journal.recordingStatus, "Paused");
  EXPECT_EQ(journal.recording.assignments(), 0u);
  EXPECT_EQ(journal.recordingStatus.assignments(), 0u);
}

TEST_F(HistoryJournalTest, ARefreshWithEveryCardClosedOpensNothing) {
  HistoryJournal& journal = make();
  journal.refresh();
  settle();
  journal.toggleDay(kToday);
  EXPECT_TRUE(journal.opened->empty());
  const std::uint64_t openings = journal.opened.assignments();
  journal.refresh();
  EXPECT_EQ(journal.outstanding(), 1u);  // the day list only
  settle();
  EXPECT_TRUE(journal.opened->empty());
  EXPECT_EQ(journal.opened.assignments(), openings);
}

TEST_F(HistoryJournalTest, ARefreshWhileTheDayListIsOutstandingAsksNothing) {
  HistoryJournal& journal = make();
  journal.query.set("invoice");
  journal.refresh();
  EXPECT_EQ(journal.outstanding(), 3u);  // today's blocks, the day list and the search
  const std::vector<std::uint64_t> before = assignments();
  journal.refresh();
  EXPECT_EQ(journal.outstanding(), 3u);
  EXPECT_EQ(queue_->waiting(), 3u);
  EXPECT_EQ(assignments(), before);
  settle();
  EXPECT_FALSE(journal.refreshing());
  journal.refresh();  // the day list has arrived: refreshing works again
  EXPECT_TRUE(journal.refreshing());
}

TEST_F(HistoryJournalTest, UnchangedListsAreNotReassigned) {
  HistoryJournal& journal = make();
  journal.refresh();
  settle();
  journal.toggleDay(kYesterday);
  settle();
  const std::vector<std::uint64_t> before = assignments();
  journal.refresh();
  settle();
  EXPECT_EQ(assignments(), before);  // an unchanged history publishes nothing

  // Erasing the Mail block behind the journal's back changes today alone.
  std::optional<std::int64_t> erased;
  history_->deleteRange(kMailBlock, kMailBlock + 600,
                        [&](std::optional<std::int64_t> count) { erased = count; });
  settle();
  ASSERT_EQ(erased, 10);
  journal.refresh();
  settle();
  EXPECT_EQ(journal.days.assignments(), before[0] + 1);
  EXPECT_GT(journal.blocks.assignments(), before[1]);
  EXPECT_EQ((*journal.days)[0], (HistoryDay{kToday, 1}));
  EXPECT_EQ(starts(journal.blocks->at(kToday)), std::vector<double>{kEditorBlock});
  EXPECT_EQ(starts(journal.blocks->at(kYesterday)), std::vector<double>{kNotesBlock});
  // Once stored, the changed lists are kept by the next refresh.
  const std::vector<std::uint64_t> changed = assignments();
  journal.refresh();
  settle();
  EXPECT_EQ(assignments(), changed);
}

TEST_F(HistoryJournalTest, AFirstEmptyListIsStoredAndThenKept) {
  HistoryJournal& journal = make();
  int completions = 0;
  journal.load(kToday + 86400, [&] { ++completions; });
  settle();
  EXPECT_EQ(journal.blocks.assignments(), 1u);
  EXPECT_TRUE(journal.blocks->at(kToday + 86400).empty());
  journal.load(kToday + 86400, [&] { ++completions; });
  settle();
  EXPECT_EQ(journal.blocks.assignments(), 1u);
  EXPECT_EQ(completions, 2);  // called whether or not the list changed
}

TEST_F(HistoryJournalTest, OnlyTheLatestSearchCounts) {
  HistoryJournal& journal = make();
  journal.query.set("invoice");
  journal.search();
  journal.query.set("draft");
  journal.search();
  EXPECT_EQ(journal.outstanding(), 2u);
  deliverNext();  // the first result arrives while the second search is out
  EXPECT_EQ(journal.outstanding(), 1u);
  EXPECT_EQ(journal.matches.assignments(), 0u);
  EXPECT_TRUE(journal.opened->empty());
  settle();
  EXPECT_EQ(*journal.matches, std::set<double>{kEditorBlock});
  EXPECT_EQ(*journal.opened, std::set<double>{kToday});  // not yesterday's "invoice" day
}

TEST_F(HistoryJournalTest, ASearchOpensTheClosedDaysOfItsMatchesOnly) {
  HistoryJournal& journal = make();
  journal.refresh();
  settle();
  journal.query.set("invoice");
  journal.search();
  deliverNext();
  EXPECT_EQ(*journal.matches, (std::set<double>{kNotesBlock, kMailBlock}));
  EXPECT_EQ(*journal.opened, (std::set<double>{kYesterday, kToday}));
  EXPECT_EQ(journal.opened.assignments(), 2u);  // the first refresh, then once for the search
  EXPECT_EQ(journal.outstanding(), 1u);         // yesterday's blocks; today is not reloaded
  settle();
  EXPECT_EQ(starts(journal.blocks->at(kYesterday)), std::vector<double>{kNotesBlock});
}

TEST_F(HistoryJournalTest, AResultForAClearedQueryOpensNothing) {
  HistoryJournal& journal = make();
  journal.query.set("invoice");
  journal.search();
  journal.query.set("");  // cleared before the result arrives
  settle();
  EXPECT_EQ(*journal.matches, (std::set<double>{kNotesBlock, kMailBlock}));
  EXPECT_TRUE(journal.opened->empty());
  journal.search();
  settle();
  EXPECT_TRUE(journal.matches->empty());
  EXPECT_EQ(journal.matches.assignments(), 2u);
  EXPECT_TRUE(journal.opened->empty());
}

TEST_F(HistoryJournalTest, ABlockExpandsWithItsSnapshotsAndKeepsThemWhenCollapsed) {
  HistoryJournal& journal = make();
  journal.refresh();
  settle();
  const hands::HistoryBlock notes = [&] {
    journal.toggleDay(kYesterday);
    settle();
    return journal.blocks->at(kYesterday).at(0);
  }();
  journal.toggleBlock(notes);
  EXPECT_EQ(*journal.expanded, std::set<double>{kNotesBlock});
  settle();
  const std::vector<HistoryEntry>& shown = journal.snapshots->at(kNotesBlock);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, "note 0");
  EXPECT_EQ(shown[3].text, "note 3 invoice");
  journal.toggleBlock(notes);
  EXPECT_TRUE(journal.expanded->empty());
  EXPECT_EQ(journal.snapshots->at(kNotesBlock).size(), 4u);
  EXPECT_EQ(journal.outstanding(), 0u);
  // Expanding again reloads and stores the list without comparing it.
  const std::uint64_t stored = journal.snapshots.assignments();
  journal.toggleBlock(notes);
  settle();
  EXPECT_EQ(journal.snapshots.assignments(), stored + 1);
}

TEST_F(HistoryJournalTest, AnEraseTakesTwoPressesOfTheSameAction) {
  HistoryJournal& journal = make();
  journal.refresh();
  settle();
  journal.erase("hour", kNow - 3600, kNow);
  EXPECT_EQ(*journal.confirmation, "hour");
  EXPECT_EQ(journal.outstanding(), 0u);
  journal.erase("today", kToday, kNow);
  EXPECT_EQ(*journal.confirmation, "today");
  EXPECT_EQ(journal.outstanding(), 0u);
  settle();
  EXPECT_EQ(entries(), std::vector<std::string>{"35"});

  journal.erase("hour", kNow - 3600, kNow);
  EXPECT_EQ(*journal.confirmation, "hour");
  journal.erase("hour", kNow - 3600, kNow);
  EXPECT_EQ(*journal.confirmation, std::nullopt);
  EXPECT_EQ(journal.outstanding(), 1u);
  settle();
  EXPECT_EQ(entries(), std::vector<std::string>{"5"});
  EXPECT_EQ(*journal.status, "Deleted 30 snapshots.");
}

TEST_F(HistoryJournalTest, ADeleteReportsItsCountEmptiesTheCachesAndRefreshes) {
  HistoryJournal& journal = make();
  journal.refresh();
  settle();
  journal.toggleDay(kYesterday);
  settle();
  journal.toggleBlock(journal.blocks->at(kYesterday).at(0));
  settle();
  journal.erase("block-1772377200.0", kNotesBlock, kNotesBlock + 90);
  journal.erase("block-1772377200.0", kNotesBlock, kNotesBlock + 90);
  deliverNext();
  EXPECT_EQ(*journal.status, "Deleted 3 snapshots.");
  EXPECT_TRUE(journal.blocks->empty());
  EXPECT_TRUE(journal.snapshots->empty());
  EXPECT_TRUE(journal.refreshing());
  EXPECT_EQ(journal.outstanding(), 3u);  // both open days and the day list
  settle();
  EXPECT_EQ(journal.blocks->size(), 2u);
  EXPECT_EQ(journal.blocks->at(kYesterday).at(0).entryCount, 1);
  // What the user had open stays open.
  EXPECT_EQ(*journal.opened, (std::set<double>{kYesterday, kToday}));
  EXPECT_EQ(*journal.expanded, std::set<double>{kNotesBlock});
}

TEST_F(HistoryJournalTest, AFailedDeleteSaysSoAndStillRefreshes) {
  const std::string notAFolder = folder_.path() + "/not-a-folder";
  ASSERT_TRUE(std::ofstream(notAFolder).good());
  HistoryJournal& journal = make(notAFolder);
  journal.erase("all", 0, kNow);
  journal.erase("all", 0, kNow);
  deliverNext();
  EXPECT_EQ(*journal.status, "Couldn't delete history. Check disk access.");
  EXPECT_EQ(journal.blocks.assignments(), 1u);
  EXPECT_EQ(journal.snapshots.assignments(), 1u);
  EXPECT_TRUE(journal.refreshing());
  settle();
  EXPECT_TRUE(journal.days->empty());  // the unreadable history reads as empty
}

TEST_F(HistoryJournalTest, TheRecordingStateIsCopiedOnlyWhenItChanges) {
  HistoryJournal& journal = make();
  history_->start();
  journal.refresh();
  settle();
  EXPECT_TRUE(*journal.recording);
  EXPECT_EQ(*journal.recordingStatus, "Recording");
  journal.refresh();
  settle();
  EXPECT_EQ(journal.recording.assignments(), 1u);
  EXPECT_EQ(journal.recordingStatus.assignments(), 1u);
  history_->stop();
}

TEST_F(HistoryJournalTest, RevealingNoSourcesClearsTheQueryAndReportsNone) {
  HistoryJournal& journal = make();
  journal.query.set("invoice");
  std::vector<std::optional<double>> reported;
  journal.revealSources([&](std::optional<double> newest) { reported.push_back(newest); });
  EXPECT_EQ(*journal.query, "");
  EXPECT_TRUE(journal.highlighted->empty());
  EXPECT_EQ(reported, std::vector<std::optional<double>>{std::nullopt});
  EXPECT_TRUE(journal.opened->empty());
  EXPECT_EQ(journal.outstanding(), 0u);
}

TEST_F(HistoryJournalTest, RevealingSourcesOpensAndReloadsEveryCitedDayThenReportsTheNewest) {
  HistoryJournal& journal = make();
  journal.refresh();
  settle();
  answerWith("[1772447400, 1772377230, 1772447460]");
  std::vector<std::optional<double>> reported;
  journal.revealSources([&](std::optional<double> newest) { reported.push_back(newest); });
  EXPECT_EQ(*journal.highlighted, (std::set<double>{1772377230, 1772447400, 1772447460}));
  EXPECT_EQ(*journal.opened, (std::set<double>{kYesterday, kToday}));
  EXPECT_EQ(journal.outstanding(), 2u);  // today is reloaded although it was open
  deliverNext();
  EXPECT_TRUE(reported.empty());
  deliverNext();
  EXPECT_EQ(reported, std::vector<std::optional<double>>{1772447460});
  EXPECT_EQ(starts(journal.blocks->at(kYesterday)), std::vector<double>{kNotesBlock});
}

TEST_F(HistoryJournalTest, NothingArrivesOnceTheJournalIsGone) {
  HistoryJournal& journal = make();
  int completions = 0;
  journal.refresh();
  journal.load(kToday, [&] { ++completions; });
  std::weak_ptr<HistoryJournal> weak = journal_;
  journal_.reset();
  EXPECT_TRUE(weak.expired());
  settle();
  EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace orvanel::app::history_window
