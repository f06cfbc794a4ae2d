// Menu: one description of a menu (titles, actions, key equivalents, separators, submenus)
// that each desktop layer renders its own way: the tray's exported menu, a pop-up menu and
// the application's menubar.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"

namespace orvanel::app::ports {

struct Menu;

struct MenuItem {
  std::string title;
  std::string key;  // the key equivalent ("," or "q"), empty for none
  bool separator = false;
  bool enabled = true;
  // A choice that destroys something (drawn in red where the toolkit can).
  bool destructive = false;
  std::function<void()> action;   // none for a submenu holder or a plain label
  std::shared_ptr<Menu> submenu;  // none for a leaf

  static MenuItem makeSeparator() {
    MenuItem item;
    item.separator = true;
    return item;
  }
};

struct Menu {
  std::vector<MenuItem> items;
  // Runs just before the menu opens, so that it can rebuild its items.
  std::function<void(Menu&)> aboutToOpen;
  // Set by whatever shows this menu and keeps pointers into its items; whoever replaces the
  // items at any other time calls it afterwards. Not copied.
  std::function<void()> changed;
};

// A deep copy of the titles, keys, actions and submenus (the "about to open" hooks are
// shared; the "changed" hooks belong to the original's renderer and are not copied).
std::shared_ptr<Menu> copyMenu(const Menu& menu);

// [{"title","key"} | {"title","key","items":[…]} | {"separator":true}, …]; a destructive
// item also has "destructive": true.
Json describeMenu(const Menu& menu);

// The first item titled `title`, searched depth-first through the submenus; none when absent.
const MenuItem* findMenuItem(const Menu& menu, const std::string& title);

}  // namespace orvanel::app::ports
