#include "app/history-window/days/day_list_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <charconv>
#include <limits>
#include <string>

#include "app/history-window/days/block_row_rules.h"
#include "base/testing/scoped_time_zone.h"

namespace orvanel::app::history_window {
namespace {

class DayListTextsTest : public ::testing::Test {
 protected:
  test_support::ScopedTimeZone zone_{"UTC"};
};

hands::HistoryBlock block(double start, std::string title = "Work in Editor") {
  hands::HistoryBlock made;
  made.start = start;
  made.end = start + 600;
  made.title = std::move(title);
  return made;
}

TEST_F(DayListTextsTest, CountsSayBlockOnlyForOne) {
  EXPECT_EQ(countText(0), "\u00b7 0 blocks");
  EXPECT_EQ(countText(1), "\u00b7 1 block");
  EXPECT_EQ(countText(2), "\u00b7 2 blocks");
  EXPECT_EQ(countText(144), "\u00b7 144 blocks");
}

TEST_F(DayListTextsTest, GapsRunFromTheOlderEndToTheNewerStart) {
  EXPECT_EQ(gapText(1772445600 + 600, 1772447400), "Away \u00b7 10:10\u201310:30");
}

TEST_F(DayListTextsTest, ConfirmationKeysAreShortestDecimalsWithAFraction) {
  struct Case {
    double start;
    const char* key;
  };
  const Case cases[] = {
      {1772445600, "block-1772445600.0"},
      {1772445600.5, "block-1772445600.5"},
      {0, "block-0.0"},
      {-600, "block--600.0"},
      {0.1, "block-0.1"},
      {1e20, "block-100000000000000000000.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(confirmationKey(c.start), c.key);
  }
  // The digits read back to the very same double.
  for (double start :
       {1772445600.123456789, 0.30000000000000004, std::numeric_limits<double>::max()}) {
    const std::string key = confirmationKey(start);
    double back = 0;
    std::from_chars(key.data() + 6, key.data() + key.size(), back);
    EXPECT_EQ(back, start) << key;
  }
}

TEST_F(DayListTextsTest, ARunningBlockReadsNowWithItsSummarisingChip) {
  const hands::HistoryBlock running = block(1772447400, "Mail");
  struct Case {
    double now;
    const char* title;
    std::optional<std::string> chip;
  };
  const Case cases[] = {
      {1772447700, "Now", "summarising at 10:40"},
      {1772447999.9, "Now", "summarising at 10:40"},
      {1772448000, "Mail", std::nullopt},  // the end has passed: no longer running
      {1772449000, "Mail", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(isRunning(running, c.now), c.chip.has_value());
    EXPECT_EQ(blockTitle(running, c.now), c.title);
    EXPECT_EQ(runningChip(running, c.now), c.chip);
  }
}

TEST_F(DayListTextsTest, SnapshotHeadingsKeepTheSeparatorWithoutAWindow) {
  HistoryEntry entry;
  entry.app = "Mail";
  entry.window = "Inbox";
  EXPECT_EQ(snapshotHeading(entry), "Mail \u00b7 Inbox");
  entry.window.reset();
  EXPECT_EQ(snapshotHeading(entry), "Mail \u00b7 ");
}

TEST(BlockRowRulesTest, BackgroundsAndControlsFollowHoverMarksAndConfirmation) {
  const std::string key = confirmationKey(100);
  struct Case {
    const char* name;
    std::set<double> highlighted;
    std::set<double> matches;
    bool hovering;
    std::optional<std::string> confirmation;
    const char* background;
    bool controls;
    bool armed;
  };
  const Case cases[] = {
      {"plain", {}, {}, false, std::nullopt, "clear", false, false},
      {"hovered", {}, {}, true, std::nullopt, "hover", true, false},
      {"highlighted", {100}, {}, false, std::nullopt, "highlight", false, false},
      {"highlighted and hovered", {100}, {}, true, std::nullopt, "highlight", true, false},
      {"matching and hovered", {}, {100}, true, std::nullopt, "highlight", true, false},
      {"another row marked", {200}, {300}, false, std::nullopt, "clear", false, false},
      {"armed, pointer gone", {}, {}, false, key, "clear", true, true},
      {"another row armed", {}, {}, false, confirmationKey(200), "clear", false, false},
      {"header armed", {}, {}, true, "hour", "hover", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(backgroundName(rowBackground(100, c.highlighted, c.matches, c.hovering)),
                 c.background);
    EXPECT_EQ(controlsShown(c.hovering, c.confirmation, key), c.controls);
    EXPECT_EQ(deleteArmed(c.confirmation, key), c.armed);
  }
}

}  // namespace
}  // namespace orvanel::app::history_window
