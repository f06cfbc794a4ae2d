// The menubar's model as a desktop's menu host reads it: items, their actions, and a submenu
// that rebuilds itself from its description when its "submenu-action" turns true. Runs inside
// a desktop session of its own (tests/x11_session), since a GTK application registers only
// with a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/gtk/menu_widgets.h"

namespace orvanel::app::gtk {
namespace {

// Only an attribute of string type is read. A missing one, or one of another type, gives an empty
// string, so callers can't tell absent from empty. GLib hands out a copy, which is freed once its
// text is in the std::string.
std::string stringAttribute(GMenuModel* model, int index, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
  std::string text = value;
  g_free(value);
  return text;
}

// The labels of a menu, its sections flattened.
std::vector<std::string> labels(GMenuModel* menu) {
  // Each item at this level must be a section, since the link is used without a null check. The
  // link comes with a reference of its own, released on each pass.
  std::vector<std::string> found;
  for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
    GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
    for (int i = 0; i < g_menu_model_get_n_items(section); ++i)
      found.push_back(stringAttribute(section, i, "label"));
    g_object_unref(section);
  }
  return found;
}

// The first item with this label wins, and an unknown label gives an empty string. The name keeps
// its "app." prefix, which callers cut off.
std::string actionOf(GMenuModel* menu, const std::string& label) {
  for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
    GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
    for (int i = 0; i < g_menu_model_get_n_items(section); ++i) {
      if (stringAttribute(section, i, "label") == label) {
        std::string action = stringAttribute(section, i, "action");
        // The early return leaves the loop before its usual unref, so the section is released here
        // as well.
        g_object_unref(section);
        return action;
      }
    }
    g_object_unref(section);
  }
  return {};
}

shell::MenuItem leaf(std::string title, std::function<void()> action) {
  shell::MenuItem item;
  item.title = std::move(title);
  item.action = std::move(action);
  return item;
}

TEST(MenubarModel, ASubmenuWithAnOpenHookIsRebuiltEachTimeItOpens) {
  // NON_UNIQUE keeps registration from looking for another instance under the same id, so runs
  // side by side don't meet.
  GtkApplication* application =
      gtk_application_new("org.orvanel.menubar.test", G_APPLICATION_NON_UNIQUE);
  GError* error = nullptr;
  ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, &error))
      << (error != nullptr ? error->message : "");
  std::vector<std::string> ran;
  int opened = 0;
  auto history = std::make_shared<shell::Menu>();
  history->items = {leaf("stale", [&] { ran.push_back("stale"); })};
  // Each opening leaves as many items as there have been openings, so the item count shows how
  // often the hook ran.
  history->aboutToOpen = [&](shell::Menu& menu) {
    ++opened;
    menu.items.clear();
    for (int i = 0; i < opened; ++i) {
      const std::string title = "day " + std::to_string(i + 1);
      // The title is captured by value because the loop's string is gone by the time the item is
      // activated.
      menu.items.push_back(leaf(title, [&ran, title] { ran.push_back(title); }));
    }
  };
  auto bar = std::make_shared<shell::Menu>();
  shell::MenuItem holder;
  holder.title = "History";
  holder.submenu = history;
  bar->items = {leaf("Quit", [&] { ran.push_back("quit"); }), holder};
  {
    // The inner scope ends the model's life before the application it was given is released.
    MenubarModel model(application);
    model.set(bar);
    GMenuModel* menubar = gtk_application_get_menubar(application);
    ASSERT_NE(menubar, nullptr);
    // Both items sit in section 0, with History at index 1 after Quit.
    GMenuModel* section = g_menu_model_get_item_link(menubar, 0, G_MENU_LINK_SECTION);
    ASSERT_EQ(g_menu_model_get_n_items(section), 2);
    const std::string openAction = stringAttribute(section, 1, "submenu-action");
    // rfind from position 0 can match only at the start, so this is a prefix test. The
    // application's own action group knows the action without "app.", hence the + 4 below.
    ASSERT_EQ(openAction.rfind("app.", 0), 0u) << "the History submenu names its open action";
    GMenuModel* submenu = g_menu_model_get_item_link(section, 1, G_MENU_LINK_SUBMENU);
    g_object_unref(section);
    EXPECT_EQ(labels(submenu), std::vector<std::string>{"stale"})
        << "built once from the description";

    // The same submenu reference serves both rounds, so a rebuild has to show up in the model a
    // host already holds. In round 2 it lists "day 1" and "day 2", and "day 2" is the one
    // activated.
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      // Setting the state to true is how a menu host reports that the submenu is opening. The call
      // takes over the floating variant, so nothing is freed here.
      g_action_group_change_action_state(G_ACTION_GROUP(application), openAction.c_str() + 4,
                                         g_variant_new_boolean(TRUE));
      EXPECT_EQ(opened, round);
      EXPECT_EQ(labels(submenu).size(), static_cast<std::size_t>(round));
      const std::string latest = "day " + std::to_string(round);
      const std::string action = actionOf(submenu, latest);
      ASSERT_FALSE(action.empty());
      g_action_group_activate_action(G_ACTION_GROUP(application), action.c_str() + 4, nullptr);
      EXPECT_EQ(ran.back(), latest) << "a rebuilt item runs its own action";
      g_action_group_change_action_state(G_ACTION_GROUP(application), openAction.c_str() + 4,
                                         g_variant_new_boolean(FALSE));
      EXPECT_EQ(opened, round) << "closing rebuilds nothing";
    }
    EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(application), "menu-1"))
        << "the first build's History item went with the rebuild";
    g_object_unref(submenu);
    // The open action has to go along with the items' actions, though the model itself is still
    // alive.
    model.clearActions();
    EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(application), openAction.c_str() + 4));
  }
  g_object_unref(application);
}

}  // namespace
}  // namespace orvanel::app::gtk
