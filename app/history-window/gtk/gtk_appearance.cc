/*
 * Reads the dark preference and theme name afresh on each call and caches nothing.
 */
#include "app/history-window/gtk/gtk_appearance.h"

#include <gtk/gtk.h>

namespace orvanel::app::history_window {

draw::Appearance currentGtkAppearance() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return {};
  gboolean preferDark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &name,
               nullptr);
  draw::Appearance appearance{preferDark != FALSE, name ? name : ""};
  // g_object_get hands over a newly allocated string, so it is freed here; g_free accepts null.
  g_free(name);
  return appearance;
}

}  // namespace orvanel::app::history_window
