// The menu description rendered for GTK: a pop-up GtkMenu (the status item's menu on a right
// click) and the application's menubar model with its actions and shortcuts.
//
// Main thread only; GTK must be initialised.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ports/menu_description.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkApplication GtkApplication;
typedef struct _GMenu GMenu;

namespace orvanel::app::gtk {

// The accelerator of a key equivalent: "," is "<Control>comma", "q" is "<Control>q" (⌘
// stands for Control here); empty for none.
std::string acceleratorOf(const std::string& key);

// A new floating GtkMenu of the description's items; a destructive item is drawn in red. A
// submenu with an "about to open" hook runs it and rebuilds its items each time it is shown. `menu` is shared with the widgets and
// lives as long as they do.
GtkWidget* buildPopupMenu(std::shared_ptr<ports::Menu> menu);

// Pops the menu up at (x, y) of the screen; it goes away once closed.
void popUpMenuAt(std::shared_ptr<ports::Menu> menu, int x, int y);

// The application's menubar: each leaf becomes an action of the application ("app.menu-N")
// with its shortcut. A submenu with an "about to open" hook gets a boolean action named by
// its "submenu-action" attribute; when it turns true (the submenu is about to show) the hook
// runs and the submenu's items and actions are rebuilt. Setting a new menu replaces the old
// actions.
class MenubarModel {
 public:
  // `application` must outlive this object's actions (see clearActions).
  explicit MenubarModel(GtkApplication* application) : application_(application) {}
  ~MenubarModel();
  MenubarModel(const MenubarModel&) = delete;
  MenubarModel& operator=(const MenubarModel&) = delete;

  void set(std::shared_ptr<ports::Menu> menu);
  // Removes the menu's actions from the application; call while the application lives.
  void clearActions();

  // A submenu that rebuilds itself when it opens; internal, shared with its action's handler.
  struct RefreshedSubmenu {
    MenubarModel* owner;
    std::shared_ptr<ports::Menu> menu;
    GMenu* model;
    std::vector<std::string> actions;  // of its current items
  };
  void refresh(RefreshedSubmenu& submenu);

 private:
  // Appends the menu's items to `model` in sections; the names of the actions made go to
  // `actions`.
  void renderInto(GMenu* model, const ports::Menu& menu, std::vector<std::string>& actions);
  std::string newActionName();
  void removeActions(std::vector<std::string>& actions);

  GtkApplication* application_;
  std::shared_ptr<ports::Menu> menu_;
  std::vector<std::string> actions_;
  std::vector<std::unique_ptr<RefreshedSubmenu>> submenus_;
  int nextAction_ = 0;
};

}  // namespace orvanel::app::gtk
