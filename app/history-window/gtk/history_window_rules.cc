// The History window's toolkit-free rules.
#include "app/history-window/gtk/history_window_rules.h"

#include <cctype>
#include <limits>

#include "base/ascii_case.h"

namespace orvanel::app::history_window {
namespace {

// Turns plain values into what the History window shows: menu entries and labels, the light or
// dark choice and a style sheet. The functions keep no state between calls, so they can be called
// in any order. For the clear menu, each entry's key is compared with the pending confirmation,
// and the outcome decides its label. The scheme chosen from the desktop's settings is the one the
// style sheet takes its colours by.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string hex(JournalRole role, ColorScheme scheme) {
  return JournalColor::color(role, scheme).hex();
}

}  // namespace

std::vector<ClearMenuItem> clearMenuItems(double now, double todayStart) {
  // The last hour is a rolling 3600 seconds, not a clock hour: with `now` ten minutes after
  // midnight it starts 3000 seconds before `todayStart`, so it can reach further back than
  // "Today".
  return {{"Last hour", "hour", now - 3600},
          {"Today", "today", todayStart},
          {"All history", "all", std::numeric_limits<double>::lowest()}};
}

bool clearMenuArmed(const ClearMenuItem& item, const std::optional<std::string>& confirmation) {
  // The optional is tested before it is dereferenced; with no confirmation pending, no item is
  // armed.
  return confirmation && *confirmation == item.key;
}

std::string clearMenuLabel(const ClearMenuItem& item,
                           const std::optional<std::string>& confirmation) {
  // An armed "Last hour" reads "Delete last hour?".
  return clearMenuArmed(item, confirmation) ? "Delete " + asciiLowercased(item.title) + "?"
                                            : item.title;
}

bool promptAsks(std::string_view prompt) {
  // An empty prompt finds nothing and gives false, as does " \t"; " a" gives true. A line break is
  // not in the skipped set, so it counts as content.
  return prompt.find_first_not_of(" \t") != std::string_view::npos;
}

std::string sourcesLabel(std::size_t count) { return std::to_string(count) + " sources"; }

ColorScheme schemeFor(bool preferDark, std::string_view themeName) {
  // The suffix test is case-sensitive: "Adwaita-dark" is dark, "Adwaita-Dark" is not unless
  // `preferDark` is set.
  const bool dark = preferDark || endsWith(themeName, "-dark") || endsWith(themeName, ":dark");
  return dark ? ColorScheme::kDark : ColorScheme::kLight;
}

std::string windowStyleSheet(ColorScheme scheme) {
  const std::string page = hex(JournalColor::kPage, scheme);
  const std::string ink = hex(JournalColor::kInk, scheme);
  const std::string chip = hex(JournalColor::kChip, scheme);
  const std::string line = hex(JournalColor::kLine, scheme);
  const std::string secondary = hex(JournalColor::kSecondary, scheme);
  const std::string muted = hex(JournalColor::kMuted, scheme);
  const std::string w = std::string("window.") + kWindowClass;
  std::string css;
  // CSS paints a background image above the background colour, so a theme's image would hide the
  // page colour unless it is removed.
  css += w + " { background-color: " + page + "; background-image: none; color: " + ink + "; }\n";
  css += w + " .history-page { color: " + ink + "; }\n";
  // A comma starts a new selector, so the window prefix is repeated after it; without it the
  // second rule would reach other windows too.
  css += w + " .history-header, " + w +
         " .history-header viewport { background: transparent; border: none; }\n";
  css += w + " .history-title { font-size: 22px; font-weight: 600; color: " + ink + "; }\n";
  css += w +
         " .history-info { background: transparent; border: none; box-shadow: none; padding: 0;"
         " min-height: 0; min-width: 0; color: " +
         muted + "; }\n";
  // The icon has its own CSS node: a theme rule that colours it directly would beat the colour
  // inherited from the button.
  css += w + " .history-info image { color: " + muted + "; }\n";
  css += w + " .history-status { font-size: 12px; color: " + muted + "; }\n";
  css += w +
         " .history-control { background: transparent; background-image: none; box-shadow: none;"
         " border: 1px solid " +
         line + "; border-radius: 9px; min-height: 30px; color: " + ink + "; }\n";
  css += w + " .history-clear { padding: 0 10px; }\n";
  css += w + " .history-ask { padding: 0 14px; font-size: 13px; font-weight: 500; }\n";
  css += w + " .history-ask-bar { background-color: " + chip + "; border: 1px solid " + line +
         "; border-radius: 12px; padding: 0 14px; min-height: 40px; }\n";
  css += w +
         " .history-ask-bar entry { background: transparent; background-image: none; border: none;"
         " box-shadow: none; color: " +
         ink + "; }\n";
  css += w + " .history-return { font-size: 12px; color: " + muted + "; }\n";
  css += w + " .history-answer { background-color: " + chip + "; border: 1px solid " + line +
         "; border-radius: 12px; padding: 14px; color: " + secondary + "; }\n";
  css += w + " .history-answer-text { font-size: 13.5px; color: " + secondary + "; }\n";
  css += w +
         " .history-sources { background: transparent; background-image: none; border: none;"
         " box-shadow: none; padding: 0; min-height: 0; color: " +
         secondary + "; }\n";
  css += w + " .history-sources label { color: " + secondary + "; }\n";
  return css;
}

}  // namespace orvanel::app::history_window
