// Adds a CSS style class to a widget, the way the History window's views tag what their
// style sheets colour.
#pragma once

#include <gtk/gtk.h>

namespace orvanel::app::history_window {

inline void addClass(GtkWidget* widget, const char* name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

}  // namespace orvanel::app::history_window
