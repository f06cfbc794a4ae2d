// The menubar's model as a desktop's menu host reads it: items, their actions, and a submenu
// that rebuilds itself from its description when its "submenu-action" turns true. Runs inside
// a desktop session of its own (tests/x11_session), since a GTK application registers only
// with a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "app/gtk/gtk_own_windows.h"
#include "app/gtk/menu_widgets.h"

namespace orvanel::app::gtk {
namespace {

// Reads a string attribute of one item, giving an empty string when it is absent or of another
// type. GLib hands over an allocation of its own, so the text is copied before that is freed.
std::string stringAttribute(GMenuModel* model, int index, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
  std::string text = value;
  g_free(value);
  return text;
}

// The labels of a menu, its sections flattened.
std::vector<std::string> labels(GMenuModel* menu) {
  // Expects every top-level entry to be a section, whose items are read one level down; submenus
  // are not entered.
  std::vector<std::string> found;
  for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
    GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
    for (int i = 0; i < g_menu_model_get_n_items(section); ++i)
      found.push_back(stringAttribute(section, i, "label"));
    g_object_unref(section);
  }
  return found;
}

// Finds the full action name, prefix included, of the first item with this label, or an empty
// string when none matches. The early return has to release the section too.
std::string actionOf(GMenuModel* menu, const std::string& label) {
  for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
    GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
    for (int i = 0; i < g_menu_model_get_n_items(section); ++i) {
      if (stringAttribute(section, i, "label") == label) {
        std::string action = stringAttribute(section, i, "action");
        g_object_unref(section);
        return action;
      }
    }
    g_object_unref(section);
  }
  return {};
}

ports::MenuItem leaf(std::string title, std::function<void()> action) {
  ports::MenuItem item;
  item.title = std::move(title);
  item.action = std::move(action);
  return item;
}

TEST(MenubarModel, ASubmenuWithAnOpenHookIsRebuiltEachTimeItOpens) {
  GtkApplication* application =
      gtk_application_new("org.orvanel.menubar.test", G_APPLICATION_NON_UNIQUE);
  GError* error = nullptr;
  // GTK takes a menubar only once the application is registered, so this comes before the model is
  // built.
  ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, &error))
      << (error != nullptr ? error->message : "");
  std::vector<std::string> ran;
  int opened = 0;
  auto history = std::make_shared<ports::Menu>();
  history->items = {leaf("stale", [&] { ran.push_back("stale"); })};
  // The nth opening leaves n items, so the number of labels tells how often the hook has run:
  // after the second one they are day 1 and day 2.
  history->aboutToOpen = [&](ports::Menu& menu) {
    ++opened;
    menu.items.clear();
    for (int i = 0; i < opened; ++i) {
      const std::string title = "day " + std::to_string(i + 1);
      // The title is captured by value because it ends with each pass of the loop, while the
      // action runs later.
      menu.items.push_back(leaf(title, [&ran, title] { ran.push_back(title); }));
    }
  };
  auto bar = std::make_shared<ports::Menu>();
  ports::MenuItem holder;
  holder.title = "History";
  holder.submenu = history;
  bar->items = {leaf("Quit", [&] { ran.push_back("quit"); }), holder};
  {
    // The inner scope ends the model before the application it was given is released.
    MenubarModel model(application);
    model.set(bar);
    GMenuModel* menubar = gtk_application_get_menubar(application);
    ASSERT_NE(menubar, nullptr);
    GMenuModel* section = g_menu_model_get_item_link(menubar, 0, G_MENU_LINK_SECTION);
    ASSERT_EQ(g_menu_model_get_n_items(section), 2);
    const std::string openAction = stringAttribute(section, 1, "submenu-action");
    // An rfind held to position 0 is a prefix test. The prefix has to be there because the group
    // calls below skip four characters to get from the full name to the bare one.
    ASSERT_EQ(openAction.rfind("app.", 0), 0u) << "the History submenu names its open action";
    GMenuModel* submenu = g_menu_model_get_item_link(section, 1, G_MENU_LINK_SUBMENU);
    g_object_unref(section);
    EXPECT_EQ(labels(submenu), std::vector<std::string>{"stale"})
        << "built once from the description";

    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      // A host opens a submenu by asking for its action's state to become true. The same submenu
      // object is kept across the rounds, so its contents must change in place.
      g_action_group_change_action_state(G_ACTION_GROUP(application), openAction.c_str() + 4,
                                         g_variant_new_boolean(TRUE));
      EXPECT_EQ(opened, round);
      EXPECT_EQ(labels(submenu).size(), static_cast<std::size_t>(round));
      const std::string latest = "day " + std::to_string(round);
      // The action name is looked up anew in each round, since a rebuild may give the items other
      // names.
      const std::string action = actionOf(submenu, latest);
      ASSERT_FALSE(action.empty());
      g_action_group_activate_action(G_ACTION_GROUP(application), action.c_str() + 4, nullptr);
      EXPECT_EQ(ran.back(), latest) << "a rebuilt item runs its own action";
      // Going back to false here makes the next round's true a real change of state.
      g_action_group_change_action_state(G_ACTION_GROUP(application), openAction.c_str() + 4,
                                         g_variant_new_boolean(FALSE));
      EXPECT_EQ(opened, round) << "closing rebuilds nothing";
    }
    EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(application), "menu-1"))
        << "the first build's History item went with the rebuild";
    g_object_unref(submenu);
    // Clearing removes the open action as well, while the model itself still lives.
    model.clearActions();
    EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(application), openAction.c_str() + 4));
  }
  g_object_unref(application);
}

TEST(MenuWidgets, ADestructiveItemIsRedInThePopUpMenu) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto menu = std::make_shared<ports::Menu>();
  ports::MenuItem confirm = leaf("Delete the last 15 minutes? <now>", [] {});
  confirm.destructive = true;
  menu->items = {confirm, leaf("Cancel deletion", [] {})};

  // A new widget's reference floats; sinking it makes it ours, so the popup stays valid through
  // the destroy call until the last unref.
  GtkWidget* popup = g_object_ref_sink(buildPopupMenu(menu));
  GList* children = gtk_container_get_children(GTK_CONTAINER(popup));
  ASSERT_EQ(g_list_length(children), 2u);
  struct Case {
    GtkWidget* item;
    std::string text;
    bool red;
  };
  const Case cases[] = {{GTK_WIDGET(children->data), "Delete the last 15 minutes? <now>", true},
                        {GTK_WIDGET(children->next->data), "Cancel deletion", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GtkLabel* label = GTK_LABEL(gtk_bin_get_child(GTK_BIN(c.item)));
    // The text is what the user sees and the label is its markup source, so the first check covers
    // escaping and the next one the colour: the angle brackets in the title must come through
    // intact.
    EXPECT_EQ(std::string(gtk_label_get_text(label)), c.text) << "the title is shown as it is, never as markup";
    EXPECT_EQ(std::string(gtk_label_get_label(label)).find("foreground=\"#e01b24\"") != std::string::npos, c.red);
    EXPECT_EQ(gtk_style_context_has_class(gtk_widget_get_style_context(c.item), GTK_STYLE_CLASS_DESTRUCTIVE_ACTION),
              c.red);
  }
  g_list_free(children);
  gtk_widget_destroy(popup);
  g_object_unref(popup);
}

// Turns GTK's loop until `done` holds; false when it never does.
bool turnGtkUntil(const std::function<bool()>& done) {
  // Up to 1000 turns with sleeps of 10 ms give about ten seconds for focus changes, which the
  // window system reports as later events.
  for (int turn = 0; turn < 1000 && !done(); ++turn) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(10000);
  }
  return done();
}

TEST(GtkOwnWindows, TheFocusedToplevelIsTheKeyWindow) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkOwnWindows own;
  EXPECT_FALSE(own.active());
  EXPECT_EQ(own.keyWindowTitle(), "");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Work");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  gtk_widget_show(window);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(turnGtkUntil([&] { return own.active(); })) << "the window never got the focus";
  EXPECT_EQ(own.keyWindowTitle(), "Work");
  // The loop is not turned between the change and the check, so the new title must be known at
  // once.
  gtk_window_set_title(GTK_WINDOW(window), "Activity history");
  EXPECT_EQ(own.keyWindowTitle(), "Activity history");
  gtk_widget_hide(window);
  EXPECT_TRUE(turnGtkUntil([&] { return !own.active(); }));
  EXPECT_EQ(own.keyWindowTitle(), "");
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace orvanel::app::gtk
