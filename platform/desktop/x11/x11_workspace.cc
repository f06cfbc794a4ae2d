// GIO launches, default handlers and the GNOME picture setting.
#include "platform/desktop/x11/x11_workspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/desktop/x11/desktop_files.h"

namespace orvanel::platform::x11 {
namespace {

constexpr const char* kBackgroundSchema = "org.gnome.desktop.background";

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

}  // namespace

Launch launchDesktopApplication(LaunchKind kind, const std::string& target) {
  GOwned<GAppInfo> info = findApplication(kind, target);
  if (!info) return Launch{LaunchOutcome{LaunchOutcome::Status::kDidNotSucceed, ""}, std::nullopt};
  std::optional<ProcessId> pid;
  GError* error = nullptr;
  const gboolean launched = launchDetached(info.get(), nullptr, pid, &error);
  if (!launched) {
    std::string why = error != nullptr ? error->message : "the application could not be started";
    if (error != nullptr) g_error_free(error);
    return Launch{LaunchOutcome{LaunchOutcome::Status::kCouldNotStart, why}, std::nullopt};
  }
  return Launch{LaunchOutcome{LaunchOutcome::Status::kStarted, ""}, pid};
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

PictureSetting PictureSetting::forRunningDesktop() {
  PictureSetting setting;
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (desktops == nullptr) return setting;
  bool gnome = false;
  std::string_view rest = desktops;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == "GNOME") gnome = true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  setting.available_ = gnome && backgroundSettings() != nullptr;
  return setting;
}

std::optional<std::string> PictureSetting::picture() const {
  if (!available_) return std::nullopt;
  GOwned<GSettings> settings = backgroundSettings();
  if (!settings) return std::nullopt;
  GText uri(g_settings_get_string(settings.get(), "picture-uri"));
  if (!uri || *uri == '\0') return std::nullopt;
  GText path(g_filename_from_uri(uri.get(), nullptr, nullptr));
  if (!path) return std::nullopt;
  return std::string(path.get());
}

Json PictureSetting::options() const {
  if (!available_) return Json::object();
  GOwned<GSettings> settings = backgroundSettings();
  if (!settings) return Json::object();
  GText value(g_settings_get_string(settings.get(), "picture-options"));
  return Json{{"picture-options", value ? value.get() : ""}};
}

std::optional<std::string> PictureSetting::set(const std::string& path, const Json& options) const {
  if (!available_) return std::string(kNoPictureSetting);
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
