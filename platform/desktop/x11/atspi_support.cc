// The AT-SPI client's helpers (atspi_support.h).
#include "platform/desktop/x11/atspi_support.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

namespace orvanel::platform::x11 {

namespace {

// Whether libatspi's traffic was handed to accessibilityContext().
bool watching = false;

// The connections moved to accessibilityContext(), each held by a reference so that its
// address is not taken by another one while it is listed.
std::set<DBusConnection*>& movedConnections() {
  static std::set<DBusConnection*>* moved = new std::set<DBusConnection*>();
  return *moved;
}

// Moves `connection` to accessibilityContext() unless it was moved before. Each move is
// asked once: libatspi counts every call of its own for a connection.
void moveToAccessibilityContext(DBusConnection* connection) {
  if (connection == nullptr || !movedConnections().insert(connection).second) return;
  dbus_connection_ref(connection);
  atspi_dbus_connection_setup_with_g_main(connection, accessibilityContext());
}

// libatspi opens a direct connection to an application that offers one when it first meets
// the application, and watches it on the default context: each is moved over, from the
// applications listed on the desktop; connections that closed are let go.
void moveApplicationConnections() {
  std::set<DBusConnection*>& moved = movedConnections();
  for (auto it = moved.begin(); it != moved.end();) {
    if (dbus_connection_get_is_connected(*it)) {
      ++it;
      continue;
    }
    dbus_connection_unref(*it);
    it = moved.erase(it);
  }
  GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (desktop.get() == nullptr || desktop.get()->children == nullptr) return;
  GPtrArray* applications = desktop.get()->children;
  for (guint i = 0; i < applications->len; ++i) {
    auto* application = static_cast<AtspiAccessible*>(g_ptr_array_index(applications, i));
    if (application == nullptr) continue;
    const AtspiApplication* app = ATSPI_OBJECT(application)->app;
    if (app != nullptr) moveToAccessibilityContext(app->bus);
  }
}

}  // namespace

GMainContext* accessibilityContext() {
  static GMainContext* context = g_main_context_new();
  return context;
}

void watchOnAccessibilityContext() {
  if (watching) return;
  watching = true;
  atspi_set_main_context(accessibilityContext());
  // libatspi moves the bus connection itself; listed here so that it is not asked again.
  movedConnections().insert(dbus_connection_ref(atspi_get_a11y_bus()));
  moveApplicationConnections();
}

void takeIn() {
  // Enough for a burst of bus messages; events that keep coming wait for the next call.
  constexpr int kMostDispatches = 64;
  GMainContext* context = accessibilityContext();
  for (int dispatches = 0; dispatches < kMostDispatches && g_main_context_iteration(context, FALSE); ++dispatches) {
  }
  if (watching) moveApplicationConnections();
}

void takeInBeforeRead(Clock& clock) {
  constexpr Duration kTakeInEvery = std::chrono::milliseconds(1);
  static MonotonicTime last{};
  const MonotonicTime now = clock.monotonicNow();
  if (last != MonotonicTime{} && now - last < kTakeInEvery) return;
  takeIn();
  last = clock.monotonicNow();
}

void countFocusEvent(AtspiEvent* event, void* data) {
  ++*static_cast<std::uint64_t*>(data);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void setCacheMaskFor(AtspiAccessible* app) {
  static std::map<std::string, AtspiCache>* known = new std::map<std::string, AtspiCache>();
  const std::string bus = busNameOf(app);
  auto found = known->find(bus);
  if (found == known->end()) {
    std::string toolkit = takeString(atspi_accessible_get_toolkit_name(app, nullptr));
    for (char& c : toolkit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool announcesChildren = toolkit == "gtk" || toolkit == "gail";
    const AtspiCache mask =
        announcesChildren ? kCacheMask
                          : static_cast<AtspiCache>(kCacheMask & ~ATSPI_CACHE_CHILDREN);
    found = known->emplace(bus, mask).first;
  }
  atspi_accessible_set_cache_mask(app, found->second);
}

std::uint64_t identityOf(std::string_view busName, std::string_view path) {
  std::uint64_t hash = 1469598103934665603ULL;
  auto mix = [&](std::string_view text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ULL;
    }
  };
  mix(busName);
  mix(std::string_view("\n", 1));
  mix(path);
  return hash;
}

std::string takeString(gchar* text) {
  if (text == nullptr) return {};
  std::string copy(text);
  g_free(text);
  return copy;
}

std::string busNameOf(AtspiAccessible* accessible) {
  const AtspiObject* object = ATSPI_OBJECT(accessible);
  if (object->app == nullptr || object->app->bus_name == nullptr) return {};
  return object->app->bus_name;
}

std::string pathOf(AtspiAccessible* accessible) {
  const AtspiObject* object = ATSPI_OBJECT(accessible);
  return object->path != nullptr ? object->path : "";
}

// Whether libatspi gives the element the interface: its getter answers from the element's
// cached interface bits, with a new reference or null.
template <typename Interface, Interface* (*get)(AtspiAccessible*)>
bool offers(AtspiAccessible* accessible) {
  Interface* interface = get(accessible);
  if (interface == nullptr) return false;
  g_object_unref(interface);
  return true;
}

bool implements(AtspiAccessible* accessible, const char* interface) {
  // libatspi's list of interfaces is made of these same checks; asking the one wanted
  // spares copying every name (a walk asks several times for each element).
  using Check = bool (*)(AtspiAccessible*);
  static constexpr std::pair<std::string_view, Check> kChecks[] = {
      {"Action", offers<AtspiAction, atspi_accessible_get_action_iface>},
      {"Collection", offers<AtspiCollection, atspi_accessible_get_collection_iface>},
      {"Component", offers<AtspiComponent, atspi_accessible_get_component_iface>},
      {"Document", offers<AtspiDocument, atspi_accessible_get_document_iface>},
      {"EditableText", offers<AtspiEditableText, atspi_accessible_get_editable_text_iface>},
      {"Hypertext", offers<AtspiHypertext, atspi_accessible_get_hypertext_iface>},
      {"Image", offers<AtspiImage, atspi_accessible_get_image_iface>},
      {"Selection", offers<AtspiSelection, atspi_accessible_get_selection_iface>},
      {"Table", offers<AtspiTable, atspi_accessible_get_table_iface>},
      {"TableCell", offers<AtspiTableCell, atspi_accessible_get_table_cell>},
      {"Text", offers<AtspiText, atspi_accessible_get_text_iface>},
      {"Value", offers<AtspiValue, atspi_accessible_get_value_iface>},
  };
  if (accessible == nullptr) return false;
  for (const auto& [name, check] : kChecks) {
    if (name == interface) return check(accessible);
  }
  GArray* names = atspi_accessible_get_interfaces(accessible);
  if (names == nullptr) return false;
  bool found = false;
  for (guint i = 0; i < names->len; ++i) {
    gchar* name = g_array_index(names, gchar*, i);
    if (name != nullptr && std::strcmp(name, interface) == 0) found = true;
    g_free(name);
  }
  g_array_free(names, TRUE);
  return found;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
  GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
  return states.get() != nullptr && atspi_state_set_contains(states.get(), state);
}

std::string roleNameOf(AtspiAccessible* accessible, GErrorHolder& error) {
  const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
  if (error) return {};
  return takeString(atspi_role_get_name(role));
}

MappedRole mappedRoleOf(AtspiAccessible* accessible, GErrorHolder& error) {
  const std::string name = roleNameOf(accessible, error);
  if (error) return MappedRole{};
  GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
  RoleFacts facts;
  if (states.get() != nullptr) {
    facts.editable = atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE);
    facts.multiLine = atspi_state_set_contains(states.get(), ATSPI_STATE_MULTI_LINE);
  }
  if (name == "dialog" || name == "alert") {
    // Only a dialog on the application itself is a window; the parent comes from the cache.
    GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, nullptr));
    facts.nested = parent.get() != nullptr &&
                   atspi_accessible_get_role(parent.get(), nullptr) != ATSPI_ROLE_APPLICATION;
  }
  return mapRole(name, facts);
}

// Where the element sits, as far as its actions care: an item of a table or tree that a
// file chooser holds is a file list's item. The ancestors are climbed until a file chooser,
// a window or the application, and never further than kFileListClimbLimit.
constexpr int kFileListClimbLimit = 32;
ActionPlace actionPlaceOf(AtspiAccessible* accessible) {
  GErrorHolder roleError;
  const std::string atspiRole = roleNameOf(accessible, roleError);
  if (roleError) return ActionPlace::kAnywhere;
  if (!isListItemRole(atspiRole)) {
    GErrorHolder mappedError;
    const MappedRole mapped = mappedRoleOf(accessible, mappedError);
    return mappedError || isControlRole(mapped.role) ? ActionPlace::kAnywhere
                                                     : ActionPlace::kNotAControl;
  }
  AtspiAccessible* current = atspi_accessible_get_parent(accessible, nullptr);
  ActionPlace place = ActionPlace::kAnywhere;
  for (int climbed = 0; climbed < kFileListClimbLimit && current != nullptr; ++climbed) {
    GErrorHolder error;
    const AtspiRole role = atspi_accessible_get_role(current, error.out());
    if (error || role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG ||
        role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_APPLICATION) {
      break;
    }
    if (role == ATSPI_ROLE_FILE_CHOOSER) {
      place = ActionPlace::kFileListItem;
      break;
    }
    AtspiAccessible* parent = atspi_accessible_get_parent(current, nullptr);
    g_object_unref(current);
    current = parent;
  }
  if (current != nullptr) g_object_unref(current);
  return place;
}

bool takesALabel(std::string_view role) {
  for (std::string_view control :
       {"AXTextField", "AXTextArea", "AXComboBox", "AXPopUpButton", "AXSlider", "AXIncrementor",
        "AXCheckBox", "AXRadioButton", "AXButton", "AXList", "AXTable", "AXOutline"}) {
    if (role == control) return true;
  }
  return false;
}

bool isCheckable(std::string_view atspiRole) {
  return atspiRole == "check box" || atspiRole == "toggle button" || atspiRole == "radio button" ||
         atspiRole == "check menu item" || atspiRole == "radio menu item";
}

// Attribute names this backend serves; any other is unsupported.
constexpr std::string_view kKnownAttributes[] = {
    "AXRole",          "AXSubrole",         "AXTitle",           "AXDescription",
    "AXValue",         "AXPosition",        "AXSize",            "AXEnabled",
    "AXFocused",       "AXSelected",        "AXExpanded",        "AXChildren",
    "AXParent",        "AXWindows",         "AXFocusedWindow",   "AXMainWindow",
    "AXFocusedUIElement", "AXSelectedText", "AXIdentifier",      "AXRows",
    "AXWindow",        "ATSPIRole",         "AXHidden",
};

bool knownAttribute(std::string_view attribute) {
  return std::find(std::begin(kKnownAttributes), std::end(kKnownAttributes), attribute) !=
         std::end(kKnownAttributes);
}

GDBusConnection* openSessionBus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  GDBusConnection* session = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (session == nullptr && error != nullptr) g_error_free(error);
  return session;
}

std::optional<bool> accessibilityStatus(GDBusConnection* session, const char* property) {
  if (session == nullptr) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", property), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  std::optional<bool> value;
  if (boxed != nullptr && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN))
    value = g_variant_get_boolean(boxed) != FALSE;
  if (boxed != nullptr) g_variant_unref(boxed);
  g_variant_unref(reply);
  return value;
}

bool setAccessibilityStatus(GDBusConnection* session, const char* property, bool value) {
  if (session == nullptr) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", property, g_variant_new_boolean(value)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

bool accessibilityBusAnswers(GDBusConnection* session) {
  return accessibilityStatus(session, "IsEnabled").has_value();
}

bool toolkitAccessibilityEnabled(GDBusConnection* session) {
  return accessibilityStatus(session, "IsEnabled").value_or(false);
}

AXError failedCall(const GErrorHolder& error, AtspiAccessible* accessible,
                   std::map<std::string, MonotonicTime>& hungUntil, MonotonicTime now) {
  if (error.timedOut()) {
    hungUntil[busNameOf(accessible)] = now + kHungQuiet;
    return kAXErrorCannotComplete;
  }
  return kAXErrorInvalidUIElement;
}

}  // namespace orvanel::platform::x11
