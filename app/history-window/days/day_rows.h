// The arrangement of one day card's rows: its blocks newest first, a gap row after a block
// whose start lies 1,200 s or more after the next (older) block's end, and, while a query is
// set, only the blocks that match it and no gap rows. The first and last flags always refer
// to positions among all the day's blocks, so a middle row left alone by a search still
// draws its timeline beyond its dot at both ends.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "app/history/history_records.h"

namespace orvanel::app::history_window {

// The shortest absence, in seconds, that gets a gap row.
inline constexpr double kGapThreshold = 1200;

struct DayRow {
  enum class Kind { kBlock, kGap };
  Kind kind = Kind::kBlock;
  std::size_t index = 0;  // the block's position in the day's list (a gap: the newer block's)
  bool first = false;     // a block row at position 0
  bool last = false;      // a block row at the last position
  std::string text{};     // a gap row's "Away · HH:mm–HH:mm"
  bool operator==(const DayRow&) const = default;
};

std::vector<DayRow> arrangeRows(const std::vector<hands::HistoryBlock>& blocks, const std::string& query,
                                const std::set<double>& matches);

}  // namespace orvanel::app::history_window
