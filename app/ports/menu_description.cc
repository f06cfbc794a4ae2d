// Copying and describing menu descriptions.
#include "app/ports/menu_description.h"

namespace orvanel::app::ports {

// Walks a menu tree recursively to copy it, describe it as JSON or find an item by title. A copied
// item at first shares its submenu pointer with the original, so copyMenu replaces it with a copy
// of its own; otherwise edits to one tree would show in the other.
std::shared_ptr<Menu> copyMenu(const Menu& menu) {
  auto copy = std::make_shared<Menu>();
  copy->aboutToOpen = menu.aboutToOpen;
  for (const MenuItem& item : menu.items) {
    MenuItem duplicate = item;
    if (item.submenu) duplicate.submenu = copyMenu(*item.submenu);
    copy->items.push_back(std::move(duplicate));
  }
  return copy;
}

Json describeMenu(const Menu& menu) {
  Json items = Json::array();
  for (const MenuItem& item : menu.items) {
    if (item.separator) {
      items.push_back(Json{{"separator", true}});
      continue;
    }
    Json entry{{"title", item.title}, {"key", item.key}};
    if (item.destructive) entry["destructive"] = true;
    if (item.submenu) entry["items"] = describeMenu(*item.submenu);
    items.push_back(std::move(entry));
  }
  return items;
}

// The pointer refers into `menu`'s own items, so replacing or resizing them invalidates it.
const MenuItem* findMenuItem(const Menu& menu, const std::string& title) {
  for (const MenuItem& item : menu.items) {
    if (!item.separator && item.title == title) return &item;
    if (item.submenu) {
      if (const MenuItem* found = findMenuItem(*item.submenu, title)) return found;
    }
  }
  return nullptr;
}

}  // namespace orvanel::app::ports
