/*
 * Builds the day list's strings from block times, counts and titles, with clock times formatted by
 * clockText. Whether a block is running depends on the `now` passed in, so title and chip agree
 * when given the same value.
 */
#include "app/history-window/days/day_list_texts.h"

#include <charconv>
#include <string_view>

#include "app/history-window/days/journal_dates.h"

namespace orvanel::app::history_window {

std::string countText(std::int64_t count) {
  return "\u00b7 " + std::to_string(count) + (count == 1 ? " block" : " blocks");
}

std::string gapText(double olderEnd, double newerStart) {
  return "Away \u00b7 " + clockText(olderEnd) + "\u2013" + clockText(newerStart);
}

std::string confirmationKey(double start) {
  // Fixed notation keeps an exponent out of the key; shortest digits still read back exactly.
  char digits[400];
  // A double's shortest fixed form stays under 350 characters, so the buffer holds any start.
  const std::to_chars_result written =
      std::to_chars(digits, digits + sizeof digits, start, std::chars_format::fixed);
  std::string text(digits, written.ptr);
  // A whole start such as 1772445600 gains ".0"; the letters catch "nan" and "inf", which must
  // not.
  if (text.find_first_of(".na") == std::string::npos) text += ".0";
  return "block-" + text;
}

// The end is exclusive: at exactly `block.end` the block has finished.
bool isRunning(const hands::HistoryBlock& block, double now) { return now < block.end; }

std::string blockTitle(const hands::HistoryBlock& block, double now) {
  return isRunning(block, now) ? "Now" : block.title;
}

std::optional<std::string> runningChip(const hands::HistoryBlock& block, double now) {
  if (!isRunning(block, now)) return std::nullopt;
  return "summarising at " + clockText(block.end);
}

std::string snapshotHeading(const HistoryEntry& entry) {
  return entry.app + " \u00b7 " + entry.window.value_or("");
}

}  // namespace orvanel::app::history_window
