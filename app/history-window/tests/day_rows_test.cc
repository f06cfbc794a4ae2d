#include "app/history-window/days/day_rows.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "base/testing/scoped_time_zone.h"

namespace orvanel::app::history_window {
namespace {

using RowKind = DayRow::Kind;

// Blocks newest first, each 600 s long, from their starts.
std::vector<hands::HistoryBlock> blocks(std::initializer_list<double> starts) {
  std::vector<hands::HistoryBlock> made;
  for (double start : starts) {
    hands::HistoryBlock block;
    block.start = start;
    block.end = start + 600;
    made.push_back(block);
  }
  return made;
}

DayRow row(std::size_t index, bool first, bool last) {
  return {RowKind::kBlock, index, first, last, ""};
}
DayRow gap(std::size_t index, std::string text) {
  return {RowKind::kGap, index, false, false, std::move(text)};
}

class DayRowsTest : public ::testing::Test {
 protected:
  test_support::ScopedTimeZone zone_{"UTC"};
};

// 10:00, 10:10, 10:20 … on 2026-03-02 (UTC).
constexpr double k10 = 1772445600;

TEST_F(DayRowsTest, ArrangesBlocksGapsAndFlags) {
  struct Case {
    const char* name;
    std::vector<hands::HistoryBlock> blocks;
    std::string query;
    std::set<double> matches;
    std::vector<DayRow> rows;
  };
  const Case cases[] = {
      {"no blocks yet", {}, "", {}, {}},
      {"a lone block is first and last", blocks({k10}), "", {}, {row(0, true, true)}},
      {"back to back",
       blocks({k10 + 600, k10}),
       "",
       {},
       {row(0, true, false), row(1, false, true)}},
      {"1,200 s away gets a gap",
       blocks({k10 + 1800, k10}),
       "",
       {},
       {row(0, true, false), gap(0, "Away \u00b7 10:10\u201310:30"), row(1, false, true)}},
      {"1,199 s away does not",
       blocks({k10 + 1799, k10}),
       "",
       {},
       {row(0, true, false), row(1, false, true)}},
      {"600 s away does not",
       blocks({k10 + 1200, k10}),
       "",
       {},
       {row(0, true, false), row(1, false, true)}},
      {"a gap after the middle row only",
       blocks({k10 + 3000, k10 + 2400, k10}),
       "",
       {},
       {row(0, true, false), row(1, false, false), gap(1, "Away \u00b7 10:10\u201310:40"),
        row(2, false, true)}},
      {"a query hides other blocks and every gap",
       blocks({k10 + 3000, k10 + 2400, k10}),
       "invoice",
       {k10 + 2400},
       {row(1, false, false)}},
      {"a query keeps the flags of the whole day",
       blocks({k10 + 3000, k10 + 2400, k10}),
       "x",
       {k10, k10 + 3000},
       {row(0, true, false), row(2, false, true)}},
      {"a query without matches shows nothing", blocks({k10 + 1800, k10}), "x", {}, {}},
      {"matches without a query change nothing",
       blocks({k10 + 1800, k10}),
       "",
       {k10},
       {row(0, true, false), gap(0, "Away \u00b7 10:10\u201310:30"), row(1, false, true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(arrangeRows(c.blocks, c.query, c.matches), c.rows);
  }
}

}  // namespace
}  // namespace orvanel::app::history_window
