// GIO launches, default handlers and the GNOME and Xfce picture settings.
#include "platform/desktop/x11/x11_workspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include "platform/desktop/x11/desktop_files.h"

namespace orvanel::platform::x11 {
namespace {

constexpr const char* kBackgroundSchema = "org.gnome.desktop.background";

// Xfce keeps the picture of each monitor and workspace in xfconf, under
// /backdrop/screen0/monitor<output>/workspace<n>/ of the xfce4-desktop channel.
constexpr const char* kXfconfName = "org.xfce.Xfconf";
constexpr const char* kXfconfPath = "/org/xfce/Xfconf";
constexpr const char* kXfconfInterface = "org.xfce.Xfconf";
constexpr const char* kXfceDesktopChannel = "xfce4-desktop";
constexpr const char* kXfceBackdrop = "/backdrop";
constexpr std::string_view kXfceImageKey = "/last-image";
constexpr std::string_view kXfceStyleKey = "/image-style";
// Where a picture goes when xfdesktop has written no backdrop yet.
constexpr const char* kXfceFirstBackdrop = "/backdrop/screen0/monitor0/workspace0";
// Xfce's image styles: none, centered, tiled, stretched, scaled, zoomed, spanning screens.
constexpr std::int64_t kXfceLastStyle = 6;
constexpr int kXfconfTimeoutMs = 5000;

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GOwned = std::unique_ptr<T, GObjectUnref>;

struct GFreeText {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeText>;

std::string folded(std::string_view text) {
  GText casefolded(g_utf8_casefold(text.data(), static_cast<gssize>(text.size())));
  return casefolded ? std::string(casefolded.get()) : std::string(text);
}

// The entry that `target` names, or nothing.
GOwned<GAppInfo> findApplication(LaunchKind kind, const std::string& target) {
  switch (kind) {
    case LaunchKind::kPath: {
      if (target.empty() || target.front() != '/') return nullptr;
      if (desktopIdOfPath(target)) {
        return GOwned<GAppInfo>(G_APP_INFO(g_desktop_app_info_new_from_filename(target.c_str())));
      }
      struct stat info {};
      if (stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(target.c_str(), X_OK) != 0)
        return nullptr;
      GText quoted(g_shell_quote(target.c_str()));
      return GOwned<GAppInfo>(
          g_app_info_create_from_commandline(quoted.get(), nullptr, G_APP_INFO_CREATE_NONE, nullptr));
    }
    case LaunchKind::kBundleId: {
      if (target.empty() || target.find('/') != std::string::npos) return nullptr;
      return GOwned<GAppInfo>(G_APP_INFO(g_desktop_app_info_new((target + ".desktop").c_str())));
    }
    case LaunchKind::kName: {
      const std::string wanted = folded(target);
      GList* all = g_app_info_get_all();
      GAppInfo* found = nullptr;
      for (GList* item = all; item != nullptr && found == nullptr; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const char* name = g_app_info_get_name(info);
        const char* id = g_app_info_get_id(info);
        const std::optional<std::string> bareId =
            id != nullptr ? desktopIdOfPath(std::string("/") + id) : std::nullopt;
        if ((name != nullptr && folded(name) == wanted) || (bareId && folded(*bareId) == wanted))
          found = G_APP_INFO(g_object_ref(info));
      }
      g_list_free_full(all, g_object_unref);
      return GOwned<GAppInfo>(found);
    }
  }
  return nullptr;
}

void rememberPid(GDesktopAppInfo*, GPid pid, gpointer data) {
  *static_cast<std::optional<ProcessId>*>(data) = static_cast<ProcessId>(pid);
}

GOwned<GSettings> backgroundSettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kBackgroundSchema, TRUE);
  if (schema == nullptr) return nullptr;
  g_settings_schema_unref(schema);
  return GOwned<GSettings>(g_settings_new(kBackgroundSchema));
}

bool hasKey(GSettings* settings, const char* key) {
  GSettingsSchema* schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  if (schema == nullptr) return false;
  const bool has = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  return has;
}

// Whether the key's schema accepts the text (an enumeration's choices).
bool inRange(GSettings* settings, const char* key, const std::string& text) {
  GSettingsSchema* schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  if (schema == nullptr) return false;
  GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key);
  GVariant* value = g_variant_ref_sink(g_variant_new_string(text.c_str()));
  const bool fits = g_settings_schema_key_range_check(schemaKey, value) != FALSE;
  g_variant_unref(value);
  g_settings_schema_key_unref(schemaKey);
  g_settings_schema_unref(schema);
  return fits;
}

// Starts the application with the URIs. Its standard streams are /dev/null: a program
// started for the user must not hold the caller's output open (a caller reading the
// engine's answer to its end would wait for the program to quit).
gboolean launchDetached(GAppInfo* info, GList* uris, std::optional<ProcessId>& pid, GError** error) {
  GOwned<GAppLaunchContext> context(g_app_launch_context_new());
  if (!G_IS_DESKTOP_APP_INFO(info)) return g_app_info_launch_uris(info, uris, context.get(), error);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "/dev/null cannot be opened");
    return FALSE;
  }
  const gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
      G_DESKTOP_APP_INFO(info), uris, context.get(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, rememberPid, &pid,
      null, null, null, error);
  close(null);
  return launched;
}

// Whether the desktop list (XDG_CURRENT_DESKTOP, colon-separated) names `wanted`.
bool desktopNamed(const char* desktops, std::string_view wanted) {
  if (desktops == nullptr) return false;
  std::string_view rest = desktops;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == wanted) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

struct GVariantUnref {
  void operator()(GVariant* value) const {
    if (value != nullptr) g_variant_unref(value);
  }
};
using GValueRef = std::unique_ptr<GVariant, GVariantUnref>;

GOwned<GDBusConnection> sessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return GOwned<GDBusConnection>(bus);
}

// A call of xfconf's; nothing when it failed (no such property, no xfconf).
GValueRef xfconfCall(GDBusConnection* bus, const char* method, GVariant* arguments, const GVariantType* reply) {
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(bus, kXfconfName, kXfconfPath, kXfconfInterface, method,
                                                 arguments, reply, G_DBUS_CALL_FLAGS_NONE, kXfconfTimeoutMs,
                                                 nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return GValueRef(result);
}

// Whether xfconf runs on the session bus or the bus can start it.
bool xfconfAnswers(GDBusConnection* bus) {
  GError* error = nullptr;
  GValueRef owned(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", kXfconfName), G_VARIANT_TYPE("(b)"),
                                              G_DBUS_CALL_FLAGS_NONE, kXfconfTimeoutMs, nullptr, &error));
  if (error != nullptr) g_error_free(error);
  gboolean has = FALSE;
  if (owned) g_variant_get(owned.get(), "(b)", &has);
  if (has) return true;
  error = nullptr;
  GValueRef names(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                              G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kXfconfTimeoutMs,
                                              nullptr, &error));
  if (error != nullptr) g_error_free(error);
  if (!names) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(names.get(), "(as)", &iter);
  bool found = false;
  const gchar* name = nullptr;
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (std::string_view(name) == kXfconfName) found = true;
  }
  g_variant_iter_free(iter);
  return found;
}

// Every backdrop property of the channel, by name (sorted); empty when there is none yet.
std::map<std::string, GValueRef> xfceBackdrop(GDBusConnection* bus) {
  std::map<std::string, GValueRef> properties;
  GValueRef all = xfconfCall(bus, "GetAllProperties", g_variant_new("(ss)", kXfceDesktopChannel, kXfceBackdrop),
                             G_VARIANT_TYPE("(a{sv})"));
  if (!all) return properties;
  GVariantIter* iter = nullptr;
  g_variant_get(all.get(), "(a{sv})", &iter);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(iter, "{&sv}", &name, &value)) properties.emplace(name, GValueRef(value));
  g_variant_iter_free(iter);
  return properties;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The backdrop folders (".../workspace<n>") that hold a picture, in name order.
std::vector<std::string> xfcePictureFolders(const std::map<std::string, GValueRef>& backdrop) {
  std::vector<std::string> folders;
  for (const auto& [name, value] : backdrop) {
    if (endsWith(name, kXfceImageKey) && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
      folders.push_back(name.substr(0, name.size() - kXfceImageKey.size()));
  }
  return folders;
}

bool xfconfSet(GDBusConnection* bus, const std::string& property, GVariant* value) {
  return xfconfCall(bus, "SetProperty", g_variant_new("(ssv)", kXfceDesktopChannel, property.c_str(), value),
                    nullptr) != nullptr;
}

std::optional<std::string> xfcePicture() {
  GOwned<GDBusConnection> bus = sessionBus();
  if (!bus) return std::nullopt;
  const std::map<std::string, GValueRef> backdrop = xfceBackdrop(bus.get());
  const std::vector<std::string> folders = xfcePictureFolders(backdrop);
  if (folders.empty()) return std::nullopt;
  const std::string path(g_variant_get_string(backdrop.at(folders.front() + std::string(kXfceImageKey)).get(), nullptr));
  if (path.empty()) return std::nullopt;
  return path;
}

Json xfceOptions() {
  GOwned<GDBusConnection> bus = sessionBus();
  if (!bus) return Json::object();
  const std::map<std::string, GValueRef> backdrop = xfceBackdrop(bus.get());
  const std::vector<std::string> folders = xfcePictureFolders(backdrop);
  if (folders.empty()) return Json::object();
  const auto style = backdrop.find(folders.front() + std::string(kXfceStyleKey));
  if (style == backdrop.end() || !g_variant_is_of_type(style->second.get(), G_VARIANT_TYPE_INT32))
    return Json::object();
  return Json{{"image-style", g_variant_get_int32(style->second.get())}};
}

std::optional<std::string> setXfcePicture(const std::string& path, const Json& options) {
  GOwned<GDBusConnection> bus = sessionBus();
  if (!bus) return std::string(kNoPictureSetting);
  if (path.empty() || path.front() != '/') return std::string("the picture path is not absolute");
  std::optional<std::int32_t> style;
  if (options.is_object() && options.contains("image-style")) {
    const Json& value = options["image-style"];
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > kXfceLastStyle)
      return std::string("the desktop refused the picture setting");
    style = static_cast<std::int32_t>(value.get<std::int64_t>());
  }
  std::vector<std::string> folders = xfcePictureFolders(xfceBackdrop(bus.get()));
  if (folders.empty()) {
    folders.resize(1);
    folders.front() = kXfceFirstBackdrop;
  }
  bool written = true;
  for (const std::string& folder : folders) {
    written = written && xfconfSet(bus.get(), folder + std::string(kXfceImageKey), g_variant_new_string(path.c_str()));
    if (style) written = written && xfconfSet(bus.get(), folder + std::string(kXfceStyleKey), g_variant_new_int32(*style));
  }
  if (!written) return std::string("the desktop refused the picture setting");
  // Only what reads back counts, on every monitor and workspace.
  const std::map<std::string, GValueRef> now = xfceBackdrop(bus.get());
  for (const std::string& folder : folders) {
    const auto image = now.find(folder + std::string(kXfceImageKey));
    if (image == now.end() || !g_variant_is_of_type(image->second.get(), G_VARIANT_TYPE_STRING) ||
        std::string_view(g_variant_get_string(image->second.get(), nullptr)) != path)
      return std::string("the desktop did not keep the picture");
  }
  return std::nullopt;
}

}  // namespace

Launch launchDesktopApplication(LaunchKind kind, const std::string& target) {
  GOwned<GAppInfo> info = findApplication(kind, target);
  if (!info) return Launch{LaunchOutcome{LaunchOutcome::Status::kDidNotSucceed, "", std::nullopt, std::nullopt}, std::nullopt};
  std::optional<ProcessId> pid;
  GError* error = nullptr;
  const gboolean launched = launchDetached(info.get(), nullptr, pid, &error);
  if (!launched) {
    std::string why = error != nullptr ? error->message : "the application could not be started";
    if (error != nullptr) g_error_free(error);
    return Launch{LaunchOutcome{LaunchOutcome::Status::kCouldNotStart, why, std::nullopt, std::nullopt}, std::nullopt};
  }
  LaunchOutcome outcome{LaunchOutcome::Status::kStarted, "", pid, std::nullopt};
  if (const char* id = g_app_info_get_id(info.get())) outcome.bundleId = desktopIdOfPath(id);
  return Launch{std::move(outcome), pid};
}

bool openWithDefaultApplication(const std::string& url) {
  // The handler of the scheme, or for a file the default application of its content type.
  GOwned<GFile> file(g_file_new_for_uri(url.c_str()));
  GError* error = nullptr;
  GOwned<GAppInfo> handler(g_file_query_default_handler(file.get(), nullptr, &error));
  if (error != nullptr) g_error_free(error);
  if (!handler) return false;
  std::optional<ProcessId> pid;
  GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
  error = nullptr;
  const gboolean opened = launchDetached(handler.get(), &uris, pid, &error);
  if (error != nullptr) g_error_free(error);
  return opened != FALSE;
}

PictureSetting PictureSetting::forRunningDesktop(const Environment& environment) {
  PictureSetting setting;
  const std::optional<std::string> current = lookup(environment, "XDG_CURRENT_DESKTOP");
  const char* desktops = current ? current->c_str() : nullptr;
  if (desktopNamed(desktops, "GNOME") && backgroundSettings() != nullptr) {
    setting.kind_ = Kind::kGnome;
  } else if (desktopNamed(desktops, "XFCE")) {
    GOwned<GDBusConnection> bus = sessionBus();
    if (bus && xfconfAnswers(bus.get())) setting.kind_ = Kind::kXfce;
  }
  return setting;
}

std::optional<std::string> PictureSetting::picture() const {
  if (kind_ == Kind::kXfce) return xfcePicture();
  if (kind_ != Kind::kGnome) return std::nullopt;
  GOwned<GSettings> settings = backgroundSettings();
  if (!settings) return std::nullopt;
  GText uri(g_settings_get_string(settings.get(), "picture-uri"));
  if (!uri || *uri == '\0') return std::nullopt;
  GText path(g_filename_from_uri(uri.get(), nullptr, nullptr));
  if (!path) return std::nullopt;
  return std::string(path.get());
}

Json PictureSetting::options() const {
  if (kind_ == Kind::kXfce) return xfceOptions();
  if (kind_ != Kind::kGnome) return Json::object();
  GOwned<GSettings> settings = backgroundSettings();
  if (!settings) return Json::object();
  GText value(g_settings_get_string(settings.get(), "picture-options"));
  return Json{{"picture-options", value ? value.get() : ""}};
}

std::optional<std::string> PictureSetting::set(const std::string& path, const Json& options) const {
  if (kind_ == Kind::kXfce) return setXfcePicture(path, options);
  if (kind_ != Kind::kGnome) return std::string(kNoPictureSetting);
  GOwned<GSettings> settings = backgroundSettings();
  if (!settings) return std::string(kNoPictureSetting);
  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return std::string("the picture path is not absolute");
  bool written = g_settings_set_string(settings.get(), "picture-uri", uri.get()) != FALSE;
  if (written && hasKey(settings.get(), "picture-uri-dark"))
    written = g_settings_set_string(settings.get(), "picture-uri-dark", uri.get()) != FALSE;
  if (written && options.is_object() && options.contains("picture-options") &&
      options["picture-options"].is_string() && !options["picture-options"].get<std::string>().empty()) {
    const std::string choice = options["picture-options"].get<std::string>();
    written = inRange(settings.get(), "picture-options", choice) &&
              g_settings_set_string(settings.get(), "picture-options", choice.c_str()) != FALSE;
  }
  g_settings_sync();
  if (!written) return std::string("the desktop refused the picture setting");
  // Only what reads back counts.
  GText now(g_settings_get_string(settings.get(), "picture-uri"));
  if (!now || std::string_view(now.get()) != uri.get())
    return std::string("the desktop did not keep the picture");
  return std::nullopt;
}

std::vector<std::string> PictureSetting::pictureFolders() {
  std::vector<std::string> folders;
  auto add = [&](const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  if (const gchar* home = g_get_user_data_dir()) add(std::string(home) + "/backgrounds");
  for (const gchar* const* dir = g_get_system_data_dirs(); dir != nullptr && *dir != nullptr; ++dir)
    add(std::string(*dir) + "/backgrounds");
  return folders;
}

}  // namespace orvanel::platform::x11
