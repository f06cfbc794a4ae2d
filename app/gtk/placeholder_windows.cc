// Plain GTK windows standing in for the app's pages, and the notice panel.
#include "app/gtk/placeholder_windows.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace orvanel::app::gtk {
namespace {

constexpr int kNoticeWidth = 420;
constexpr int kNoticeTopMargin = 48;
constexpr char kNoticeStyle[] =
    "window.orvanel-notice { background-color: #f4f4f2; }"
    "window.orvanel-notice label { color: #1c1c1e; }";

}  // namespace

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

NoticePanel::NoticePanel() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "Orvanel Corvantis");
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "orvanel-notice");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kNoticeStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  title_ = gtk_label_new(nullptr);
  body_ = gtk_label_new(nullptr);
  for (GtkWidget* label : {title_, body_}) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    gtk_widget_set_size_request(label, kNoticeWidth, -1);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  }
  gtk_label_set_lines(GTK_LABEL(body_), 3);
  gtk_label_set_ellipsize(GTK_LABEL(body_), PANGO_ELLIPSIZE_END);

  PangoAttrList* titleLook = pango_attr_list_new();
  pango_attr_list_insert(titleLook, pango_attr_size_new(12 * PANGO_SCALE));
  pango_attr_list_insert(titleLook, pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD));
  gtk_label_set_attributes(GTK_LABEL(title_), titleLook);
  pango_attr_list_unref(titleLook);
  PangoAttrList* bodyLook = pango_attr_list_new();
  pango_attr_list_insert(bodyLook, pango_attr_size_new(17 * PANGO_SCALE));
  gtk_label_set_attributes(GTK_LABEL(body_), bodyLook);
  pango_attr_list_unref(bodyLook);

  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show_all(box);
}

NoticePanel::~NoticePanel() {
  cancelHide();
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void NoticePanel::show(const std::string& title, const std::string& body, std::optional<double> hideAfter) {
  cancelHide();
  gchar* upper = g_utf8_strup(title.c_str(), -1);
  gtk_label_set_text(GTK_LABEL(title_), upper);
  g_free(upper);
  gtk_label_set_text(GTK_LABEL(body_), body.c_str());
  gtk_window_resize(GTK_WINDOW(window_), 1, 1);
  place();
  gtk_widget_show(window_);
  if (hideAfter) hide(*hideAfter);
}

void NoticePanel::hide(double after) {
  cancelHide();
  if (after <= 0) {
    gtk_widget_hide(window_);
    return;
  }
  const auto milliseconds = static_cast<unsigned>(std::min(after, 86400.0) * 1000);
  hideSource_ = g_timeout_add(milliseconds, reinterpret_cast<GSourceFunc>(&NoticePanel::hideNow), this);
}

int NoticePanel::hideNow(void* data) {
  auto* self = static_cast<NoticePanel*>(data);
  self->hideSource_ = 0;
  gtk_widget_hide(self->window_);
  return G_SOURCE_REMOVE;
}

void NoticePanel::cancelHide() {
  if (hideSource_ != 0) g_source_remove(hideSource_);
  hideSource_ = 0;
}

void NoticePanel::place() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int width = 0;
  gtk_widget_get_preferred_width(window_, nullptr, &width);
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2, area.y + kNoticeTopMargin);
}

}  // namespace orvanel::app::gtk
