// How a block row looks from the journal's state: its background, whether its hover
// controls show, and whether its delete control is armed.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace orvanel::app::history_window {

enum class RowBackground { kHighlight, kHover, kClear };

// kHighlight (8 % of ink) when the block is cited or matches, hovered or not; else kHover
// (3.5 %) while the pointer is over it; else kClear.
RowBackground rowBackground(double start, const std::set<double>& highlighted,
                            const std::set<double>& matches, bool hovering);
// "highlight", "hover" or "clear".
const char* backgroundName(RowBackground background);
// The delete control reads "Delete?" while the journal's confirmation is this row's key.
bool deleteArmed(const std::optional<std::string>& confirmation, const std::string& key);
// The controls show while hovered and while the row's delete is armed, hover or not.
bool controlsShown(bool hovering, const std::optional<std::string>& confirmation,
                   const std::string& key);

}  // namespace orvanel::app::history_window
