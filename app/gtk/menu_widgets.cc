// GTK renderings of the menu description.
#include "app/gtk/menu_widgets.h"

#include <gtk/gtk.h>

namespace orvanel::app::gtk {
namespace {

// The red of a choice that destroys something.
constexpr char kDestructiveColour[] = "#e01b24";

struct MenuHolder {
  std::shared_ptr<ports::Menu> menu;
};

void freeHolder(gpointer data, GClosure*) { delete static_cast<MenuHolder*>(data); }

void runItem(GtkMenuItem*, gpointer data) {
  const auto* action = static_cast<const std::function<void()>*>(data);
  if (*action) (*action)();
}

void fillMenu(GtkWidget* widget, const ports::Menu& menu);

// Rebuilds a submenu's items from its description just before it shows.
void rebuildOnShow(GtkWidget* widget, gpointer data) {
  auto* holder = static_cast<MenuHolder*>(data);
  holder->menu->aboutToOpen(*holder->menu);
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
  fillMenu(widget, *holder->menu);
}

GtkWidget* itemWidget(const ports::MenuItem& item) {
  if (item.separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.title.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.destructive) {
    // The destructive style: red text, and the theme's class for such choices.
    gchar* markup = g_markup_printf_escaped("<span foreground=\"%s\">%s</span>", kDestructiveColour, item.title.c_str());
    gtk_label_set_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(widget))), markup);
    g_free(markup);
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
  }
  const std::string accelerator = acceleratorOf(item.key);
  if (!accelerator.empty()) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key, modifiers);
  }
  if (item.submenu) {
    GtkWidget* submenu = gtk_menu_new();
    fillMenu(submenu, *item.submenu);
    if (item.submenu->aboutToOpen) {
      g_signal_connect_data(submenu, "show", G_CALLBACK(rebuildOnShow), new MenuHolder{item.submenu}, freeHolder,
                            GConnectFlags(0));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
  } else if (item.action) {
    // The item's action lives in the description, which the menu's holder keeps alive.
    g_signal_connect(widget, "activate", G_CALLBACK(runItem), const_cast<std::function<void()>*>(&item.action));
  }
  return widget;
}

void fillMenu(GtkWidget* widget, const ports::Menu& menu) {
  for (const ports::MenuItem& item : menu.items) {
    GtkWidget* child = itemWidget(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(widget), child);
    gtk_widget_show(child);
  }
}

void releaseHolder(gpointer data) { delete static_cast<MenuHolder*>(data); }

void destroyWhenHidden(GtkWidget* widget, gpointer) {
  // Destroyed on a later turn: the menu is still finishing its own deactivation.
  g_idle_add(
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
      },
      widget);
}

void runAction(GSimpleAction*, GVariant*, gpointer data) {
  const auto* action = static_cast<const std::function<void()>*>(data);
  if (*action) (*action)();
}

}  // namespace

std::string acceleratorOf(const std::string& key) {
  if (key.empty()) return {};
  if (key == ",") return "<Control>comma";
  return "<Control>" + key;
}

GtkWidget* buildPopupMenu(std::shared_ptr<ports::Menu> menu) {
  GtkWidget* widget = gtk_menu_new();
  if (menu->aboutToOpen) menu->aboutToOpen(*menu);
  fillMenu(widget, *menu);
  g_object_set_data_full(G_OBJECT(widget), "orvanel-menu", new MenuHolder{std::move(menu)}, releaseHolder);
  return widget;
}

void popUpMenuAt(std::shared_ptr<ports::Menu> menu, int x, int y) {
  GtkWidget* widget = buildPopupMenu(std::move(menu));
  g_signal_connect(widget, "deactivate", G_CALLBACK(destroyWhenHidden), nullptr);
  GdkWindow* root = gdk_get_default_root_window();
  const GdkRectangle at{x, y, 1, 1};
  // The click happened in the tray host, not here: the menu's grab needs an event of its own
  // that names the pointer.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  trigger->button.x_root = x;
  trigger->button.y_root = y;
  gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(root))));
  gtk_menu_popup_at_rect(GTK_MENU(widget), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
}

MenubarModel::~MenubarModel() {
  for (const std::unique_ptr<RefreshedSubmenu>& submenu : submenus_) g_object_unref(submenu->model);
}

void MenubarModel::set(std::shared_ptr<ports::Menu> menu) {
  clearActions();
  menu_ = std::move(menu);
  GMenu* model = g_menu_new();
  renderInto(model, *menu_, actions_);
  gtk_application_set_menubar(application_, G_MENU_MODEL(model));
  g_object_unref(model);
}

std::string MenubarModel::newActionName() { return "menu-" + std::to_string(nextAction_++); }

void MenubarModel::removeActions(std::vector<std::string>& actions) {
  for (const std::string& name : actions) g_action_map_remove_action(G_ACTION_MAP(application_), name.c_str());
  actions.clear();
}

void MenubarModel::refresh(RefreshedSubmenu& submenu) {
  submenu.menu->aboutToOpen(*submenu.menu);
  removeActions(submenu.actions);
  g_menu_remove_all(submenu.model);
  renderInto(submenu.model, *submenu.menu, submenu.actions);
}

void MenubarModel::renderInto(GMenu* model, const ports::Menu& menu, std::vector<std::string>& actions) {
  GMenu* section = g_menu_new();
  for (const ports::MenuItem& item : menu.items) {
    if (item.separator) {
      // GMenu draws separators between sections.
      g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
      continue;
    }
    if (item.submenu) {
      GMenu* submenu = g_menu_new();
      std::unique_ptr<RefreshedSubmenu> refreshed;
      if (item.submenu->aboutToOpen) {
        // Its items' actions are its own: a rebuild replaces them.
        refreshed = std::make_unique<RefreshedSubmenu>(
            RefreshedSubmenu{this, item.submenu, G_MENU(g_object_ref(submenu)), {}});
      }
      renderInto(submenu, *item.submenu, refreshed ? refreshed->actions : actions);
      GMenuItem* entry = g_menu_item_new_submenu(item.title.c_str(), G_MENU_MODEL(submenu));
      if (refreshed) {
        const std::string name = newActionName();
        actions.push_back(name);
        GSimpleAction* opened = g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(FALSE));
        g_signal_connect(opened, "change-state",
                         G_CALLBACK(+[](GSimpleAction* action, GVariant* value, gpointer data) {
                           auto* state = static_cast<RefreshedSubmenu*>(data);
                           if (g_variant_get_boolean(value)) state->owner->refresh(*state);
                           g_simple_action_set_state(action, value);
                         }),
                         refreshed.get());
        g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(opened));
        g_object_unref(opened);
        const std::string detailed = "app." + name;
        g_menu_item_set_attribute(entry, "submenu-action", "s", detailed.c_str());
        submenus_.push_back(std::move(refreshed));
      }
      g_menu_append_item(section, entry);
      g_object_unref(entry);
      g_object_unref(submenu);
      continue;
    }
    const std::string name = newActionName();
    actions.push_back(name);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, item.enabled && item.action != nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(runAction), const_cast<std::function<void()>*>(&item.action));
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action));
    g_object_unref(action);
    const std::string detailed = "app." + name;
    g_menu_append(section, item.title.c_str(), detailed.c_str());
    const std::string accelerator = acceleratorOf(item.key);
    if (!accelerator.empty()) {
      const char* accelerators[] = {accelerator.c_str(), nullptr};
      gtk_application_set_accels_for_action(application_, detailed.c_str(), accelerators);
    }
  }
  g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

void MenubarModel::clearActions() {
  removeActions(actions_);
  for (const std::unique_ptr<RefreshedSubmenu>& submenu : submenus_) {
    removeActions(submenu->actions);
    g_object_unref(submenu->model);
  }
  submenus_.clear();
}

}  // namespace orvanel::app::gtk
