// Reads the session's tray and notification server over GDBus (status_notifier_host.h).
#include "platform/desktop/x11/status_notifier_host.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/desktop/x11/atspi_support.h"

namespace orvanel::platform::x11 {
namespace {

// The watcher's bus name doubles as its interface name, so registeredEntries passes this constant
// both as the service and as the interface.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// Owns one GVariant reference.
struct VariantRef {
  GVariant* value = nullptr;
  // Takes over the caller's reference without adding one, so a value handed in here must not be
  // released elsewhere. Null is accepted and skipped on destruction, which lets the result of
  // property() be wrapped before it is tested.
  explicit VariantRef(GVariant* taken) : value(taken) {}
  ~VariantRef() {
    if (value != nullptr) g_variant_unref(value);
  }
  // A copy would release the same reference twice.
  VariantRef(const VariantRef&) = delete;
  VariantRef& operator=(const VariantRef&) = delete;
  GVariant* get() const { return value; }
};

// A method call's reply, or the bus's error text.
Result<GVariant*> call(GDBusConnection* session, const std::string& service, const std::string& path,
                       const char* interface, const char* method, GVariant* arguments,
                       const GVariantType* replyType) {
  GErrorHolder error;
  // Blocks until a reply, an error or the timeout. Arguments built with g_variant_new are floating
  // and the call consumes them, so callers do not release them. A reply of another type than
  // replyType comes back as an error, which lets callers unpack with a fixed format string; a null
  // replyType accepts any reply.
  GVariant* reply = g_dbus_connection_call_sync(session, service.c_str(), path.c_str(), interface, method,
                                                arguments, replyType, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
                                                nullptr, error.out());
  if (reply == nullptr) return Error{error ? std::string(error.error->message) : std::string("no reply")};
  // The caller owns this reference and has to wrap it in a VariantRef or release it by hand.
  return reply;
}

// A property read with Properties.Get; null when it cannot be read.
GVariant* property(GDBusConnection* session, const std::string& service, const std::string& path,
                   const char* interface, const char* name) {
  Result<GVariant*> reply = call(session, service, path, "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"));
  if (!reply.ok()) return nullptr;
  VariantRef held(reply.value());
  GVariant* boxed = nullptr;
  // Get boxes the value in a variant. Unpacking with "v" yields a new reference to the inner
  // value, which outlives `held` and passes to the caller. Its type is whatever the item sent, so
  // callers check it before use.
  g_variant_get(held.get(), "(v)", &boxed);
  return boxed;
}

std::string textOf(GVariant* value) {
  if (value == nullptr) return "";
  // Object paths are let in beside strings because the Menu property is read through here too. An
  // absent or wrongly typed value reads like an empty text.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    return g_variant_get_string(value, nullptr);
  return "";
}

// The largest picture of an IconPixmap value "a(iiay)" (each ARGB32 in network byte order)
// as RGBA; nothing when it holds none whose bytes fit its size. A side of more than 1024
// pixels is no icon and is passed over.
std::optional<RgbaImage> largestPixmap(GVariant* value) {
  if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) return std::nullopt;
  std::optional<RgbaImage> largest;
  const gsize count = g_variant_n_children(value);
  for (gsize i = 0; i < count; ++i) {
    gint32 width = 0;
    gint32 height = 0;
    GVariant* data = nullptr;
    VariantRef picture(g_variant_get_child_value(value, i));
    // "@ay" hands back the byte array with a reference of its own, so heldData has to take it
    // before the first `continue` below.
    g_variant_get(picture.get(), "(ii@ay)", &width, &height, &data);
    VariantRef heldData(data);
    // Bounding the sides first keeps width * height within 1024 * 1024, so the products and the
    // buffer size below cannot overflow.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024) continue;
    // On equal areas the earlier picture stays. `largest` is replaced only after the byte check,
    // so a malformed big picture does not displace a smaller good one.
    if (largest && static_cast<std::int64_t>(width) * height <= largest->width * largest->height) continue;
    gsize size = 0;
    const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data, &size, 1));
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // A 22 by 22 picture has 484 pixels and must bring exactly 1936 bytes; the copy loop relies on
    // this to stay inside both buffers.
    if (argb == nullptr || size != pixels * 4) continue;
    RgbaImage image{width, height, std::vector<std::uint8_t>(pixels * 4)};
    for (std::size_t p = 0; p < pixels; ++p) {
      // Network order puts alpha first, so the bytes FF 10 20 30 become 10 20 30 FF.
      image.pixels[p * 4] = argb[p * 4 + 1];
      image.pixels[p * 4 + 1] = argb[p * 4 + 2];
      image.pixels[p * 4 + 2] = argb[p * 4 + 3];
      image.pixels[p * 4 + 3] = argb[p * 4];
    }
    largest = std::move(image);
  }
  return largest;
}

// The watcher's entry split into the owner's bus name and the item's path: "NAME/PATH", or
// a bare bus name for the item at the protocol's default path.
std::pair<std::string, std::string> itemAddress(const std::string& entry) {
  // ":1.52/org/example/Item" splits into ":1.52" and "/org/example/Item". The slash stays with the
  // path, since an object path must begin with one.
  const std::size_t slash = entry.find('/');
  if (slash == std::string::npos) return {entry, "/StatusNotifierItem"};
  return {entry.substr(0, slash), entry.substr(slash)};
}

std::optional<ProcessId> ownerProcess(GDBusConnection* session, const std::string& name) {
  // The bus itself answers this, not the owner of the name, so it works for an item that does not
  // respond. An error, such as a name without an owner, becomes nothing.
  Result<GVariant*> reply = call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()),
                                 G_VARIANT_TYPE("(u)"));
  if (!reply.ok()) return std::nullopt;
  VariantRef held(reply.value());
  guint32 pid = 0;
  g_variant_get(held.get(), "(u)", &pid);
  // The bus sends an unsigned 32-bit number; zero and values that ProcessId cannot hold are
  // refused before the cast.
  if (pid == 0 || pid > static_cast<guint32>(std::numeric_limits<ProcessId>::max())) return std::nullopt;
  return static_cast<ProcessId>(pid);
}

std::optional<std::vector<std::string>> registeredEntries(GDBusConnection* session) {
  VariantRef list(property(session, kWatcherName, kWatcherPath, kWatcherName, "RegisteredStatusNotifierItems"));
  // Nothing means that no usable watcher answered; a watcher without items gives an empty list
  // instead. Callers depend on the difference.
  if (list.get() == nullptr || !g_variant_is_of_type(list.get(), G_VARIANT_TYPE_STRING_ARRAY)) return std::nullopt;
  std::vector<std::string> entries;
  const gsize count = g_variant_n_children(list.get());
  for (gsize i = 0; i < count; ++i) {
    VariantRef entry(g_variant_get_child_value(list.get(), i));
    entries.emplace_back(g_variant_get_string(entry.get(), nullptr));
  }
  return entries;
}

// One layout node "(ia{sv}av)" and its visible children; nothing for a separator or a
// hidden entry.
std::optional<StatusMenuEntry> menuEntry(GVariant* node) {
  StatusMenuEntry entry;
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  VariantRef heldProperties(properties);
  VariantRef heldChildren(children);
  entry.id = id;
  GVariantDict dict;
  // A lookup whose key is missing or whose value has another type returns false and leaves its
  // output untouched, so the defaults of `entry` stand for whatever the item leaves out.
  g_variant_dict_init(&dict, properties);
  const char* text = nullptr;
  const char* type = nullptr;
  const char* toggleType = nullptr;
  gboolean flag = TRUE;
  gint32 state = -1;
  // The verdict is kept in a flag rather than returned at once, so that the dictionary is cleared
  // on every path.
  bool shown = true;
  if (g_variant_dict_lookup(&dict, "type", "&s", &type) && std::string_view(type) == "separator") shown = false;
  if (g_variant_dict_lookup(&dict, "visible", "b", &flag) && !flag) shown = false;
  if (g_variant_dict_lookup(&dict, "label", "&s", &text)) entry.label = labelWithoutMnemonics(text);
  if (g_variant_dict_lookup(&dict, "enabled", "b", &flag)) entry.enabled = flag != FALSE;
  // A toggle state counts only with a non-empty toggle type. State 1 is checked and any other
  // value is unchecked; without both properties `checked` keeps its default.
  if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &toggleType) && *toggleType != '\0' &&
      g_variant_dict_lookup(&dict, "toggle-state", "i", &state)) {
    entry.checked = state == 1;
  }
  g_variant_dict_clear(&dict);
  // Dropping a hidden entry here drops its whole submenu, as the children have not been visited
  // yet.
  if (!shown) return std::nullopt;
  const gsize count = g_variant_n_children(children);
  for (gsize i = 0; i < count; ++i) {
    VariantRef boxed(g_variant_get_child_value(children, i));
    // Each child arrives boxed in a variant and is unboxed first. The type check after it protects
    // the fixed format string that the recursive call unpacks with.
    VariantRef child(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(child.get(), G_VARIANT_TYPE("(ia{sv}av)"))) continue;
    if (std::optional<StatusMenuEntry> kept = menuEntry(child.get())) entry.children.push_back(std::move(*kept));
  }
  return entry;
}

// Addresses the event to entry 0, the root of the menu, and still waits for the answer, so events
// reach the item in the order they are sent.
void sendEvent(GDBusConnection* session, const std::string& service, const std::string& path, const char* event) {
  // Ignoring the answer on purpose: an item may not care about the host's events.
  Result<GVariant*> reply = call(session, service, path, kMenuInterface, "Event",
                                 g_variant_new("(isvu)", 0, event, g_variant_new_int32(0), 0u), nullptr);
  if (reply.ok()) g_variant_unref(reply.value());
}

}  // namespace

std::string labelWithoutMnemonics(const std::string& label) {
  std::string shown;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '_') {
      shown += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == '_') {
      // "_Save" gives "Save" and "a__b" gives "a_b". The second underscore of a pair is skipped so
      // that it does not start another pair; a single one at the end of the label is dropped.
      shown += '_';
      ++i;
    }
  }
  return shown;
}

std::optional<std::vector<StatusItem>> registeredStatusItems(GDBusConnection* session) {
  if (session == nullptr) return std::nullopt;
  const std::optional<std::vector<std::string>> entries = registeredEntries(session);
  if (!entries) return std::nullopt;
  std::vector<StatusItem> items;
  for (const std::string& entry : *entries) {
    const auto [service, path] = itemAddress(entry);
    StatusItem item;
    item.id = entry;
    // Every property is a blocking call of its own, so an unresponsive item can cost several
    // timeouts in a row. A failed read leaves its text empty and the item stays in the list.
    VariantRef title(property(session, service, path, kItemInterface, "Title"));
    item.title = textOf(title.get());
    VariantRef icon(property(session, service, path, kItemInterface, "IconName"));
    item.iconName = textOf(icon.get());
    // The pixmap is fetched only without an icon name, which saves a transfer of all its picture
    // sizes.
    if (item.iconName.empty()) {
      VariantRef pixmap(property(session, service, path, kItemInterface, "IconPixmap"));
      item.iconPixmap = largestPixmap(pixmap.get());
    }
    item.pid = ownerProcess(session, service);
    items.push_back(std::move(item));
  }
  return items;
}

Result<std::vector<StatusMenuEntry>> openStatusItemMenu(GDBusConnection* session, const std::string& id) {
  const std::optional<std::vector<std::string>> entries = session == nullptr ? std::nullopt : registeredEntries(session);
  if (!entries) return Error{"no tray watcher answers on the session bus"};
  // The id is the watcher's entry word for word, as registeredStatusItems returned it. The list is
  // read again because the item may have gone since.
  if (std::find(entries->begin(), entries->end(), id) == entries->end()) return Error{"the tray has no item " + id};
  const std::string service = itemAddress(id).first;
  VariantRef menuPath(property(session, service, itemAddress(id).second, kItemInterface, "Menu"));
  const std::string menu = textOf(menuPath.get());
  if (menu.empty() || menu == "/") return Error{"the tray item " + id + " has no menu"};
  // The item may fill the menu when it is about to be shown; its answer does not matter.
  Result<GVariant*> prepared = call(session, service, menu, kMenuInterface, "AboutToShow", g_variant_new("(i)", 0),
                                    nullptr);
  if (prepared.ok()) g_variant_unref(prepared.value());
  sendEvent(session, service, menu, "opened");
  const char* noProperties[] = {nullptr};
  Result<GVariant*> layout = call(session, service, menu, kMenuInterface, "GetLayout",
                                  g_variant_new("(ii^as)", 0, -1, noProperties), G_VARIANT_TYPE("(u(ia{sv}av))"));
  // Sent before the layout is examined, so the item sees its menu closed even when the layout call
  // failed.
  sendEvent(session, service, menu, "closed");
  if (!layout.ok()) return Error{"the menu of " + id + " does not answer: " + layout.error()};
  VariantRef held(layout.value());
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(held.get(), "(u@(ia{sv}av))", &revision, &root);
  VariantRef heldRoot(root);
  std::optional<StatusMenuEntry> top = menuEntry(root);
  // A hidden root yields an empty menu, not an error. Otherwise only the root's children are
  // returned, since the root itself is no visible entry.
  if (!top) return std::vector<StatusMenuEntry>{};
  return std::move(top->children);
}

std::optional<ProcessId> notificationServerProcess(GDBusConnection* session) {
  if (session == nullptr) return std::nullopt;
  return ownerProcess(session, "org.freedesktop.Notifications");
}

}  // namespace orvanel::platform::x11
