// The History window's rules that need no toolkit: the clear menu's items and labels, the
// ask field's test for a question, the sources link's text, the light or dark scheme of the
// desktop's settings, and the window's style sheet for a scheme.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/history-window/journal_color.h"

namespace orvanel::app::history_window {

// One item of the "Clear history" menu: its title, the erase key it arms, and the start of
// the range it erases (taken when the menu was built).
struct ClearMenuItem {
  std::string title;
  std::string key;
  double start = 0;
};

// The three items "Last hour", "Today" and "All history", built at `now` with today's local
// start `todayStart` (both seconds since 1970); "All history" starts at the most negative
// finite double.
std::vector<ClearMenuItem> clearMenuItems(double now, double todayStart);

// Whether the item is the armed one: `confirmation` holds its key.
bool clearMenuArmed(const ClearMenuItem& item, const std::optional<std::string>& confirmation);

// The item's label: "Delete " + the lower-cased title + "?" while armed, else the title.
std::string clearMenuLabel(const ClearMenuItem& item,
                           const std::optional<std::string>& confirmation);

// Whether Return in the ask field asks: the prompt holds more than spaces and tabs.
bool promptAsks(std::string_view prompt);

// The sources link's text: the count and " sources", also for one.
std::string sourcesLabel(std::size_t count);

// Dark when the toolkit prefers a dark theme or the theme's name ends in "-dark" or ":dark".
ColorScheme schemeFor(bool preferDark, std::string_view themeName);

// The CSS of the window's own widgets (page, header, ask bar, answer area) in the scheme's
// colours; every selector is scoped to the window's style class `kWindowClass`.
inline constexpr char kWindowClass[] = "history-journal";
std::string windowStyleSheet(ColorScheme scheme);

}  // namespace orvanel::app::history_window
