/*
 * Wraps a GTK toplevel that can be shown with the keyboard focus or without it. The focus-on-map
 * setting is written again before a hidden window is shown, so neither way inherits the other's
 * choice.
 */
#include "app/gtk/keyable_panel.h"

#include <gtk/gtk.h>

namespace orvanel::app::gtk {

KeyablePanel::KeyablePanel(bool borderless) : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  // GTK itself holds the first reference to a toplevel; this one is the panel's own, released
  // after gtk_widget_destroy.
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_decorated(window, borderless ? FALSE : TRUE);
  // Utility windows float over the application and window managers focus them.
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  // Closing a panel hides it; its owner decides when it goes.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

KeyablePanel::~KeyablePanel() {
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

GtkWindow* KeyablePanel::window() const { return GTK_WINDOW(window_); }

void KeyablePanel::makeKey() {
  gtk_window_set_focus_on_map(window(), TRUE);
  gtk_window_present(window());
}

void KeyablePanel::orderFront() {
  GtkWindow* window = this->window();
  if (gtk_widget_get_mapped(window_)) {
    // Raised through GDK because gtk_window_present would also ask for the focus.
    if (GdkWindow* surface = gtk_widget_get_window(window_)) gdk_window_raise(surface);
    return;
  }
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_show(window_);
}

void KeyablePanel::orderOut() { gtk_widget_hide(window_); }

bool KeyablePanel::visible() const { return gtk_widget_get_visible(window_) != FALSE; }

}  // namespace orvanel::app::gtk
