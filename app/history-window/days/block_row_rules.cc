/*
 * Pure functions that derive a block row's look from the journal state passed in; they keep
 * nothing between calls.
 */
#include "app/history-window/days/block_row_rules.h"

namespace orvanel::app::history_window {

RowBackground rowBackground(double start, const std::set<double>& highlighted,
                            const std::set<double>& matches, bool hovering) {
  // Blocks are identified by start time compared as exact doubles, so the sets must hold the
  // unrounded value.
  if (highlighted.contains(start) || matches.contains(start)) return RowBackground::kHighlight;
  return hovering ? RowBackground::kHover : RowBackground::kClear;
}

const char* backgroundName(RowBackground background) {
  switch (background) {
    case RowBackground::kHighlight:
      return "highlight";
    case RowBackground::kHover:
      return "hover";
    case RowBackground::kClear:
      break;
  }
  return "clear";
}

bool deleteArmed(const std::optional<std::string>& confirmation, const std::string& key) {
  // With no confirmation pending this is false before the optional is read.
  return confirmation && *confirmation == key;
}

bool controlsShown(bool hovering, const std::optional<std::string>& confirmation,
                   const std::string& key) {
  return hovering || deleteArmed(confirmation, key);
}

}  // namespace orvanel::app::history_window
