// The items of a block row's apps line: the application's icon when a desktop entry is found
// for the app's bundle identifier, else a chip with the first user-perceived character of
// its name. Either shows the name as its tooltip.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/history/history_records.h"

namespace orvanel::app::history_window {

// Finds the icon of the desktop entry `desktopId` ("org.example.editor.desktop"): the
// icon's serialized form (g_icon_to_string), or none when no entry or no icon is found.
using AppIconLookup = std::function<std::optional<std::string>(const std::string& desktopId)>;

struct AppItem {
  enum class Kind { kIcon, kInitial };
  Kind kind = Kind::kInitial;
  std::string text{};  // the icon's serialized form, or the initial ("" for an empty name)
  std::string tooltip{};
  bool operator==(const AppItem&) const = default;
};

// The desktop-file id of a bundle: the bundle itself when it already ends in ".desktop".
std::string desktopIdOf(const std::string& bundle);
// The first grapheme cluster of `name` ("" when empty).
std::string initialOf(const std::string& name);
// One item per app, in order; apps without a bundle never ask `lookup`.
std::vector<AppItem> appItems(const std::vector<hands::HistoryApp>& apps, const AppIconLookup& lookup);

}  // namespace orvanel::app::history_window
