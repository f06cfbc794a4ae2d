// The tray protocol over GDBus: the item's properties, methods and signals, and its menu as a
// dbusmenu layout built from the menu description.
#include "app/gtk/status_notifier_item.h"

#include <gio/gio.h>
#include <unistd.h>

namespace orvanel::app::gtk {
namespace {

// Registration passes the watcher a bus name and no path, so a host looks for the item at this
// path, the conventional one. The menu's path is free to choose, because hosts read it from the
// item's Menu property.
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before it runs a handler, which is why the
// handlers unpack their arguments without testing the types. Each value built below must have the
// type declared here. The order of the two interfaces counts as well: the constructor takes the
// item as interfaces[0] and the menu as interfaces[1].
constexpr char kIntrospection[] = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Id" type="s" access="read"/>
    <property name="Category" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
      <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" direction="in"/><arg type="as" direction="in"/><arg type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/>
    </method>
    <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
    <method name="AboutToShowGroup">
      <arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/>
    </method>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process, so the interface pointers used
// for registration stay valid.
GDBusNodeInfo* introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// The shortcut of a key equivalent: ⌘ stands for Control here.
GVariant* shortcutOf(const std::string& key) {
  // The protocol wants key names, not characters, so "," becomes "comma"; other keys go through as
  // they are. The result is a list of combinations with one entry: "q" gives [["Control", "q"]].
  const char* name = key == "," ? "comma" : key.c_str();
  GVariantBuilder combo;
  g_variant_builder_init(&combo, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&combo, "s", "Control");
  g_variant_builder_add(&combo, "s", name);
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&all, g_variant_builder_end(&combo));
  return g_variant_builder_end(&all);
}

}  // namespace

// Maps the app's symbol names to icon names of the desktop theme. A symbol not listed gets the
// microphone, so different symbols can share one icon; set() relies on this to tell whether the
// icon really changes.
std::string iconNameOfSymbol(const std::string& symbol) {
  if (symbol == "exclamationmark.triangle") return "dialog-warning";
  if (symbol == "ellipsis.circle") return "content-loading";
  if (symbol == "bolt.fill") return "system-run";
  if (symbol == "mic.slash") return "microphone-sensitivity-muted";
  if (symbol == "wifi.exclamationmark") return "network-error";
  return "audio-input-microphone";
}

// The C callbacks GDBus calls, gathered in a nested struct so that they can reach the item's
// private fields. In the callbacks that use it, `data` is the StatusNotifierItem itself, passed
// without a reference or a destroy notice, so the destructor has to withdraw every registration.
struct StatusNotifierItem::Bindings {
  static void itemCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    gint32 x = 0, y = 0;
    // Scroll carries an integer and a string, so it must be answered before the "(ii)" unpacking
    // below. Scrolling has no effect.
    if (g_str_equal(method, "Scroll")) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answered before the click is handled, since the handler may take long or quit the app, and
    // the host should not wait for it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    shell::IconClick click = shell::IconClick::kNone;
    if (g_str_equal(method, "Activate")) {
      // The Activate call carries no modifier keys, so Control is asked for through the
      // controlHeld callback. Without that callback the click counts as a plain left click.
      click = self->controlHeld && self->controlHeld() ? shell::IconClick::kControl : shell::IconClick::kLeft;
    } else if (g_str_equal(method, "ContextMenu")) {
      click = shell::IconClick::kRight;
    }
    // Kept before onClick runs, because a handler that calls openMenu() makes it read this
    // position.
    self->popupX_ = x;
    self->popupY_ = y;
    if (self->onClick) self->onClick(click);
  }

  static GVariant* itemProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                GError**, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    if (g_str_equal(name, "Id")) return g_variant_new_string("org.orvanel.corvantis");
    if (g_str_equal(name, "Category")) return g_variant_new_string("ApplicationStatus");
    if (g_str_equal(name, "Status")) return g_variant_new_string("Active");
    if (g_str_equal(name, "Title")) return g_variant_new_string(self->text_.c_str());
    if (g_str_equal(name, "ToolTip")) {
      GVariantBuilder pixmaps;
      g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
      // The fields are icon name, icon pixmaps, title and description. Only the title is filled,
      // with the status text. g_variant_new consumes the builder, so it needs no clearing.
      return g_variant_new("(sa(iiay)ss)", "", &pixmaps, self->text_.c_str(), "");
    }
    if (g_str_equal(name, "IconName")) {
      // With a mark the name is empty, which leaves the host to draw the pixmap. Without one the
      // theme icon is named and IconPixmap is an empty list.
      return g_variant_new_string(self->mark_ ? "" : iconNameOfSymbol(self->symbol_).c_str());
    }
    if (g_str_equal(name, "IconPixmap")) {
      GVariantBuilder pixmaps;
      g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
      if (self->mark_) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, self->mark_->argb.data(),
                                                    self->mark_->argb.size(), 1);
        // The array is a floating value, and "@ay" hands it over to the builder, so it is not
        // released here. The "1" above is the size of one element in bytes.
        g_variant_builder_add(&pixmaps, "(ii@ay)", self->mark_->width, self->mark_->height, bytes);
      }
      return g_variant_builder_end(&pixmaps);
    }
    if (g_str_equal(name, "Menu")) return g_variant_new_object_path(kMenuPath);
    if (g_str_equal(name, "ItemIsMenu")) return g_variant_new_boolean(FALSE);
    if (g_str_equal(name, "WindowId")) return g_variant_new_int32(0);
    return nullptr;
  }

  static void menuCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    if (g_str_equal(method, "GetLayout")) {
      gint32 parent = 0, depth = -1;
      g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
      // 0 is the root of the menu and never a key of items_, so it is let through separately. For
      // other ids, one left over from an older numbering with more items is refused.
      if (!self->items_.count(parent) && parent != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", "no such id");
        return;
      }
      // layoutOf returns a floating value, which the "@" in the format takes over.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, static_cast<GVariant*>(self->layoutOf(parent, depth))));
    } else if (g_str_equal(method, "GetGroupProperties")) {
      GVariantIter* ids = nullptr;
      g_variant_get(parameters, "(ai@as)", &ids, nullptr);
      GVariantBuilder result;
      g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      // Ids that are no longer in the menu are left out of the answer, so one stale id does not
      // fail the whole request.
      while (g_variant_iter_next(ids, "i", &id)) {
        if (self->items_.count(id) || id == 0) {
          g_variant_builder_add(&result, "(i@a{sv})", id, static_cast<GVariant*>(self->propertiesOf(id)));
        }
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
    } else if (g_str_equal(method, "GetProperty")) {
      gint32 id = 0;
      const char* name = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &name);
      GVariant* properties = static_cast<GVariant*>(self->propertiesOf(id));
      // The lookup returns a reference of its own, so the dictionary can be released on the next
      // line while the value stays usable. Sinking first turns the floating reference into one
      // that unref may drop.
      GVariant* value = g_variant_lookup_value(properties, name, nullptr);
      g_variant_unref(g_variant_ref_sink(properties));
      if (value == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownProperty", name);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (g_str_equal(method, "Event")) {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&s@vu)", &id, &event, nullptr, nullptr);
      // Compared before the reply: `event` points into the call's parameters, and returning a
      // value gives up the invocation that keeps them alive.
      const bool clicked = g_str_equal(event, "clicked");
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // Runs after the reply, as in itemCall. An id that is gone needs no check here because
      // click() ignores it.
      if (clicked) self->click(id);
    } else if (g_str_equal(method, "EventGroup")) {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      // Clicks are gathered first and run after the single reply. With items 1 and 2 in the menu,
      // clicks on 1 and 9 answer with the error list [9] and then run item 1.
      std::vector<int> clicked;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const char* event = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (!self->items_.count(id)) {
          g_variant_builder_add(&errors, "i", id);
        } else if (g_str_equal(event, "clicked")) {
          clicked.push_back(id);
        }
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      // Each id is looked up again when its turn comes, so a menu rebuilt by an earlier action is
      // read in its new form.
      for (const int item : clicked) self->click(item);
    } else if (g_str_equal(method, "AboutToShow")) {
      gint32 id = 0;
      g_variant_get(parameters, "(i)", &id);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", self->aboutToShow(id)));
    } else if (g_str_equal(method, "AboutToShowGroup")) {
      GVariantIter* ids = nullptr;
      g_variant_get(parameters, "(ai)", &ids);
      GVariantBuilder updated, errors;
      g_variant_builder_init(&updated, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id)) {
        // Each refresh numbers the whole menu again, so the ids that follow are looked up in the
        // new numbering.
        if (self->aboutToShow(id)) g_variant_builder_add(&updated, "i", id);
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_builder_end(&updated), g_variant_builder_end(&errors)));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  // These values are constant and do not depend on the item, so the data pointer goes unused.
  static GVariant* menuProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                GError**, gpointer) {
    if (g_str_equal(name, "Version")) return g_variant_new_uint32(3);
    if (g_str_equal(name, "TextDirection")) return g_variant_new_string("ltr");
    if (g_str_equal(name, "Status")) return g_variant_new_string("normal");
    if (g_str_equal(name, "IconThemePath")) return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  // Runs each time a watcher takes the name, not only the first time. A restarted panel has lost
  // its list of items, so the item registers again.
  static void watcherAppeared(GDBusConnection*, const char*, const char*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->watcherPresent_ = true;
    self->registerWithWatcher();
  }

  // GDBus also calls this when the watch starts and nobody owns the name, which is how a desktop
  // without a tray is noticed. The message is traced once in the life of the item, even if
  // watchers come and go. show() calls it with null arguments when there is no bus.
  static void watcherVanished(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->watcherPresent_ = false;
    if (self->toldNoWatcher_) return;
    self->toldNoWatcher_ = true;
    if (self->trace_) self->trace_(kNoWatcher);
  }
};

// The menu is numbered even without a bus, so the lookup tables are usable either way. Both
// objects are registered before the name is requested: whoever finds the name finds the objects
// already there. For process 4242 the name is org.kde.StatusNotifierItem-4242-1.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::optional<IconPixmap> mark, Trace trace)
    : bus_(bus), mark_(std::move(mark)), trace_(std::move(trace)) {
  text_ = shell::statusText(symbol_);
  numberMenu();
  if (bus_ == nullptr) return;
  // The item holds its own reference to the connection; the destructor gives it back as its last
  // use of the bus.
  g_object_ref(bus_);
  busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  // Static because GDBus keeps using the table for as long as the object is registered.
  static const GDBusInterfaceVTable itemTable = {Bindings::itemCall, Bindings::itemProperty, nullptr, {}};
  static const GDBusInterfaceVTable menuTable = {Bindings::menuCall, Bindings::menuProperty, nullptr, {}};
  itemRegistration_ = g_dbus_connection_register_object(bus_, kItemPath, introspection()->interfaces[0], &itemTable,
                                                        this, nullptr, nullptr);
  menuRegistration_ = g_dbus_connection_register_object(bus_, kMenuPath, introspection()->interfaces[1], &menuTable,
                                                        this, nullptr, nullptr);
  // The name first, so that the watcher finds it when the item registers.
  GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", busName_.c_str(), 4u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (owned) g_variant_unref(owned);
}

// Starts looking for a watcher, once; later calls do nothing. set() calls it too, so an explicit
// call beforehand is optional.
void StatusNotifierItem::show() {
  if (shown_) return;
  shown_ = true;
  if (bus_ == nullptr) {
    // Said on a later turn, like the answer of a bus that has no watcher.
    idle_ = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<StatusNotifierItem*>(data);
          // Cleared because the source removes itself on return. The destructor would otherwise
          // try to remove a source that no longer exists.
          self->idle_ = 0;
          Bindings::watcherVanished(nullptr, nullptr, self);
          return G_SOURCE_REMOVE;
        },
        this);
    return;
  }
  watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, Bindings::watcherAppeared,
                                          Bindings::watcherVanished, this, nullptr);
}

// Takes back everything that holds a plain pointer to this object: the menus' change callbacks,
// the idle source, the name watch and the two registrations. The menus are released even without a
// bus, since numbering attaches the callbacks in that case as well.
StatusNotifierItem::~StatusNotifierItem() {
  releaseMenus();
  if (idle_ != 0) g_source_remove(idle_);
  if (bus_ == nullptr) return;
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  g_dbus_connection_unregister_object(bus_, itemRegistration_);
  g_dbus_connection_unregister_object(bus_, menuRegistration_);
  // Replies already queued reach their callers before the app ends: a menu click that quits
  // the app is answered like any other.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

// Sent without waiting and without a callback, so the main loop is not held up by a slow watcher.
void StatusNotifierItem::registerWithWatcher() {
  g_dbus_connection_call(bus_, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

// Takes over a floating `parameters` value on both paths, so callers can build one without asking
// whether there is a bus. Without a bus the value is sunk and dropped here. The null destination
// makes the signal a broadcast.
void StatusNotifierItem::emit(const char* path, const char* interface, const char* signal, void* parameters) {
  if (bus_ == nullptr) {
    if (parameters) g_variant_unref(g_variant_ref_sink(static_cast<GVariant*>(parameters)));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, path, interface, signal, static_cast<GVariant*>(parameters), nullptr);
}

void StatusNotifierItem::set(const std::string& symbol, const std::string& text) {
  show();
  // Compares icon names, not symbols, and must do so before symbol_ is overwritten. Going from
  // "mic.slash" to "bolt.fill" is a change; going between two unlisted symbols is not, as both
  // show the microphone. A mark replaces the theme icon, so then no change is signalled.
  const bool iconChanged = !mark_ && iconNameOfSymbol(symbol) != iconNameOfSymbol(symbol_);
  const bool textChanged = text != text_;
  symbol_ = symbol;
  text_ = text;
  // The signals carry no values: a host reads the property again when it gets one. text_ and
  // symbol_ are therefore stored before any signal goes out.
  if (textChanged) {
    emit(kItemPath, kItemInterface, "NewTitle", nullptr);
    emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
  }
  if (iconChanged) emit(kItemPath, kItemInterface, "NewIcon", nullptr);
}

// The old menu is detached first, so a later change to it cannot reach this item. A null menu is
// allowed and leaves an empty root.
void StatusNotifierItem::setMenu(std::shared_ptr<ports::Menu> menu) {
  releaseMenus();
  menu_ = std::move(menu);
  menuChanged();
}

// Called by setMenu() and by any numbered menu that reports a change. Numbering comes before the
// signal, because the host answers it by asking for the layout. The raised revision marks the old
// layout as out of date, and parent 0 says that the whole tree may have changed.
void StatusNotifierItem::menuChanged() {
  numberMenu();
  ++revision_;
  emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

void StatusNotifierItem::releaseMenus() {
  // Walked afresh: a menu may have been rebuilt since it was numbered.
  const std::function<void(ports::Menu&)> release = [&release](ports::Menu& menu) {
    menu.changed = nullptr;
    for (const ports::MenuItem& item : menu.items) {
      if (item.submenu) release(*item.submenu);
    }
  };
  if (menu_) release(*menu_);
}

void StatusNotifierItem::openMenu() {
  // The position is the one of the last item call other than Scroll, so this is meant to be called
  // from an onClick handler.
  if (onPopup && menu_) onPopup(*menu_, popupX_, popupY_);
}

// Rebuilds the three tables from the current menu: items by id, child ids by parent, and submenus
// by id. They hold plain pointers into the menu, so they must be rebuilt whenever its items
// change.
void StatusNotifierItem::numberMenu() {
  items_.clear();
  children_.clear();
  submenus_.clear();
  // Creates an empty child list for the root, so that it exists even with no menu.
  children_[0];
  if (menu_) {
    submenus_[0] = menu_.get();
    menu_->changed = [this] { menuChanged(); };
    numberItems(*menu_, 0);
  }
}

// Numbers the items depth first, starting at 1 as 0 is the root. A menu A, B, C where B holds B1
// and B2 gives A=1, B=2, B1=3, B2=4, C=5; the children of 0 are then 1, 2, 5 and those of 2 are 3,
// 4. An item added early in the menu shifts all the later ids, so an id is good only for the
// current numbering.
void StatusNotifierItem::numberItems(ports::Menu& menu, int parent) {
  for (const ports::MenuItem& item : menu.items) {
    const int id = static_cast<int>(items_.size()) + 1;
    items_[id] = &item;
    children_[parent].push_back(id);
    if (item.submenu) {
      submenus_[id] = item.submenu.get();
      // Submenus report to the same handler as the root, so a change at any depth renumbers the
      // whole tree.
      item.submenu->changed = [this] { menuChanged(); };
      children_[id];
      numberItems(*item.submenu, id);
    }
  }
}

// Returns a floating GVariant behind the void pointer; the caller has to consume or release it.
// The root, and an id not in the table, get only the mark of a container.
void* StatusNotifierItem::propertiesOf(int id) const {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  const auto found = items_.find(id);
  if (id == 0 || found == items_.end()) {
    g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&properties);
  }
  const ports::MenuItem& item = *found->second;
  // A separator needs nothing but its type, so the label and the other fields are skipped.
  if (item.separator) {
    g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&properties);
  }
  g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(item.title.c_str()));
  g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
  g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
  // Hosts that honour it mark the item as one that destroys something.
  if (item.destructive) g_variant_builder_add(&properties, "{sv}", "disposition", g_variant_new_string("alert"));
  if (item.submenu) g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
  if (!item.key.empty()) g_variant_builder_add(&properties, "{sv}", "shortcut", shortcutOf(item.key));
  return g_variant_builder_end(&properties);
}

// Builds the node and, below it, as many levels as `depth` allows: 0 gives the node alone, 1 adds
// its direct children, and a negative depth has no limit and is passed down as -1. With depth 1 on
// the root each child is built with depth 0, so its own child list is empty even if it has a
// submenu. The child-display property still tells the host that there is one.
void* StatusNotifierItem::layoutOf(int id, int depth) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0) {
    const auto found = children_.find(id);
    if (found != children_.end()) {
      for (const int child : found->second) {
        g_variant_builder_add(&children, "v", static_cast<GVariant*>(layoutOf(child, depth < 0 ? -1 : depth - 1)));
      }
    }
  }
  return g_variant_new("(i@a{sv}@av)", id, static_cast<GVariant*>(propertiesOf(id)), g_variant_builder_end(&children));
}

// A host may send a click for an item that has since gone or been disabled, so the state is
// checked now and not as it was when the menu was drawn. Separators and other items without an
// action are ignored.
void StatusNotifierItem::click(int id) {
  const auto found = items_.find(id);
  if (found == items_.end() || !found->second->enabled || !found->second->action) return;
  // A copy: the action may rebuild the menu that holds it.
  const std::function<void()> action = found->second->action;
  action();
}

// Lets a menu refresh its items just before it is shown. The result tells the host to fetch the
// layout again: true whenever the menu has an aboutToOpen callback, whether or not that changed
// anything, and false for plain items and unknown ids.
bool StatusNotifierItem::aboutToShow(int id) {
  const auto found = submenus_.find(id);
  if (found == submenus_.end() || !found->second->aboutToOpen) return false;
  found->second->aboutToOpen(*found->second);
  // Must follow the callback directly: it may have replaced the items, and the tables would still
  // point at the old ones. This clears submenus_, so `found` is not used from here on.
  numberMenu();
  ++revision_;
  emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
  return true;
}

}  // namespace orvanel::app::gtk
