/*
 * Builds a day's rows in one pass over its blocks, which must already be newest first because
 * nothing here sorts them.
 */
#include "app/history-window/days/day_rows.h"

#include "app/history-window/days/day_list_texts.h"

namespace orvanel::app::history_window {

std::vector<DayRow> arrangeRows(const std::vector<hands::HistoryBlock>& blocks, const std::string& query,
                                const std::set<double>& matches) {
  std::vector<DayRow> rows;
  const std::size_t count = blocks.size();
  for (std::size_t index = 0; index < count; ++index) {
    const hands::HistoryBlock& block = blocks[index];
    if (query.empty() || matches.contains(block.start)) {
      rows.push_back({DayRow::Kind::kBlock, index, index == 0, index + 1 == count, ""});
    }
    // Also guards the read of the next block, which the oldest one lacks.
    if (!query.empty() || index + 1 >= count) continue;
    const hands::HistoryBlock& older = blocks[index + 1];
    // A start of 5000 after an end of 3800 gives a gap row; after 3801 it does not.
    if (block.start - older.end >= kGapThreshold) {
      rows.push_back({DayRow::Kind::kGap, index, false, false, gapText(older.end, block.start)});
    }
  }
  return rows;
}

}  // namespace orvanel::app::history_window
