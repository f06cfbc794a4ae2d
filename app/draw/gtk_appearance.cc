/*
 * Reads two properties of GTK's default settings into a plain value; g_object_get() returns a
 * newly allocated theme name, freed once the string has copied it.
 */
#include "app/draw/gtk_appearance.h"

#include <gtk/gtk.h>

namespace orvanel::app::gtk {

GtkAppearance currentGtkAppearance() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return {};
  gboolean preferDark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &name,
               nullptr);
  GtkAppearance appearance{preferDark != FALSE, name ? name : ""};
  g_free(name);
  return appearance;
}

}  // namespace orvanel::app::gtk
