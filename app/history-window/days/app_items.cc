/*
 * Turns a block's apps into display items, taking the icon that the caller's lookup finds and
 * falling back to the name's first character.
 */
#include "app/history-window/days/app_items.h"

#include "app/screen/grapheme_cut.h"

namespace orvanel::app::history_window {

std::string desktopIdOf(const std::string& bundle) {
  static constexpr std::string_view kSuffix = ".desktop";
  // An id that already has the suffix is kept, so it is not doubled.
  if (bundle.size() >= kSuffix.size() && bundle.ends_with(kSuffix)) return bundle;
  return bundle + std::string(kSuffix);
}

std::string initialOf(const std::string& name) { return screen::graphemePrefix(name, 1); }

std::vector<AppItem> appItems(const std::vector<hands::HistoryApp>& apps, const AppIconLookup& lookup) {
  std::vector<AppItem> items;
  items.reserve(apps.size());
  for (const hands::HistoryApp& app : apps) {
    std::optional<std::string> icon;
    // An empty std::function throws when called, so without a lookup each app gets its initial.
    if (app.bundle && !app.bundle->empty() && lookup) icon = lookup(desktopIdOf(*app.bundle));
    if (icon) {
      items.push_back({AppItem::Kind::kIcon, *icon, app.name});
    } else {
      items.push_back({AppItem::Kind::kInitial, initialOf(app.name), app.name});
    }
  }
  return items;
}

}  // namespace orvanel::app::history_window
