// The wording of the day list: a card's block count, the gap between two blocks, a block
// row's title, running chip and confirmation key, and a snapshot's heading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/history/history_records.h"

namespace orvanel::app::history_window {

// "· 1 block", else "· N blocks" (also for 0).
std::string countText(std::int64_t count);
// "Away · " + the older block's end + "–" + the newer block's start, both "HH:mm".
std::string gapText(double olderEnd, double newerStart);
// "block-" + `start` in the shortest decimal that reads back to it, always with a fraction
// ("block-1772445600.0"); never equal to the header's keys "hour", "today" and "all".
std::string confirmationKey(double start);

// A block is running while `now` is earlier than its end.
bool isRunning(const hands::HistoryBlock& block, double now);
// "Now" while running, else the block's title.
std::string blockTitle(const hands::HistoryBlock& block, double now);
// "summarising at " + the end as "HH:mm" while running; none otherwise.
std::optional<std::string> runningChip(const hands::HistoryBlock& block, double now);
// The app, " · " and the window (nothing after the separator without one).
std::string snapshotHeading(const HistoryEntry& entry);

}  // namespace orvanel::app::history_window
