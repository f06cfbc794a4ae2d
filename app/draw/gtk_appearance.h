// What GTK's settings say of the desktop's appearance, for the views that follow light and
// dark: whether applications should prefer a dark theme, and the theme's name.
#pragma once

#include <string>

namespace orvanel::app::gtk {

struct GtkAppearance {
  bool preferDark = false;
  std::string themeName;
};

// The default settings' values; the empty appearance when GTK has no default settings.
GtkAppearance currentGtkAppearance();

}  // namespace orvanel::app::gtk
