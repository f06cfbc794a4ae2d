/*
 * Supplies an icon lookup backed by GIO, which reads the desktop entry anew on each call and
 * caches nothing here.
 */
#include "app/history-window/days/desktop_app_lookup.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace orvanel::app::history_window {

AppIconLookup desktopAppLookup() {
  return [](const std::string& desktopId) -> std::optional<std::string> {
    std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
        g_desktop_app_info_new(desktopId.c_str()), g_object_unref);
    if (!info) return std::nullopt;
    GIcon* icon = g_app_info_get_icon(G_APP_INFO(info.get()));  // owned by the entry
    if (!icon) return std::nullopt;
    // The serialized text is a new allocation that g_free must release, so it is copied into the
    // returned string.
    std::unique_ptr<gchar, decltype(&g_free)> text(g_icon_to_string(icon), g_free);
    if (!text) return std::nullopt;
    return std::string(text.get());
  };
}

}  // namespace orvanel::app::history_window
