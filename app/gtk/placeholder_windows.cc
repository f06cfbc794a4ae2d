// Plain GTK windows standing in for the app's pages.
#include "app/gtk/placeholder_windows.h"

#include <gtk/gtk.h>

namespace orvanel::app::gtk {
PlaceholderWindow::PlaceholderWindow(GtkApplication* application, const std::string& title, const std::string& text) {
  window_ = application ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), 480, 240);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_set_margin_start(label, 24);
  gtk_widget_set_margin_end(label, 24);
  gtk_container_add(GTK_CONTAINER(window_), label);
  gtk_widget_show(label);
  // Closed by the user, the window only hides: the delegate shows it again later.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

PlaceholderWindow::~PlaceholderWindow() {
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void PlaceholderWindow::show() { gtk_window_present(GTK_WINDOW(window_)); }

void PlaceholderWindow::hide() { gtk_widget_hide(window_); }

GtkWindow* PlaceholderWindow::window() const { return GTK_WINDOW(window_); }

}  // namespace orvanel::app::gtk
