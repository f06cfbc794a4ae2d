// The focused toplevel window among the app's own.
#include "app/gtk/gtk_own_windows.h"

#include <gtk/gtk.h>

namespace orvanel::app::gtk {
namespace {

// The app's toplevel window that has the toplevel focus; none when another app has it.
GtkWindow* focusedToplevel() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* focused = nullptr;
  for (GList* entry = toplevels; entry != nullptr && focused == nullptr; entry = entry->next) {
    GtkWindow* window = GTK_WINDOW(entry->data);
    if (gtk_window_has_toplevel_focus(window)) focused = window;
  }
  g_list_free(toplevels);
  return focused;
}

}  // namespace

bool GtkOwnWindows::active() { return focusedToplevel() != nullptr; }

std::string GtkOwnWindows::keyWindowTitle() {
  GtkWindow* window = focusedToplevel();
  if (window == nullptr) return {};
  const char* title = gtk_window_get_title(window);
  return title != nullptr ? title : "";
}

}  // namespace orvanel::app::gtk
