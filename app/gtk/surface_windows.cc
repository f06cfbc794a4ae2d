/*
 * Wraps one GTK toplevel per page: builds it from a WindowStyle, maps the window calls onto GTK
 * and turns a close request into a hide. style_ keeps the last size that was set, which move()
 * needs to turn a bottom-left position into GTK's top-left one. The signal handlers get the
 * GtkSurfaceWindow as their data pointer, so the destructor disconnects them before it lets the
 * widget go. A left press in the style's drag area is caught ahead of the page and handed to the
 * window manager as a move.
 */
#include "app/gtk/surface_windows.h"

#include <gtk/gtk.h>

#include <cmath>

namespace orvanel::app::gtk {
namespace {

// Hides first, so isVisible() is already false when onClose runs. Returning TRUE stops GTK's
// default handling, which would destroy the widget that window_ still points to.
gboolean onDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkSurfaceWindow*>(data);
  gtk_widget_hide(widget);
  if (window->onClose) window->onClose();
  return TRUE;  // closing only hides
}

// Connected only when the style has a dragArea, so the area is asked without testing for it. A
// press outside the area, or with another button, returns unclaimed and goes on to the page. In a
// window 400 high, a press at y 10 is asked about as 390 from the bottom.
void onPanelPress(GtkGestureMultiPress* gesture, gint, gdouble x, gdouble y, gpointer data) {
  auto* window = static_cast<GtkSurfaceWindow*>(data);
  GtkWindow* gtkWindow = GTK_WINDOW(window->widget());
  gtk_window_present(gtkWindow);
  if (gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)) != GDK_BUTTON_PRIMARY) return;
  gint width = 0;
  gint height = 0;
  gtk_window_get_size(gtkWindow, &width, &height);
  // The drag area is given from the bottom-left corner; GTK's y grows downwards.
  if (!window->style().dragArea(x, height - y, width, height)) return;
  // The move needs root coordinates, while x and y here are relative to the window. They come from
  // the event, and without them no drag starts.
  const GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture),
                                                     gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture)));
  gdouble rootX = 0;
  gdouble rootY = 0;
  if (event == nullptr || !gdk_event_get_root_coords(event, &rootX, &rootY)) return;
  // Claimed only once the drag is certain: in the capture phase a claimed press no longer reaches
  // the page.
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  gtk_window_begin_move_drag(gtkWindow, GDK_BUTTON_PRIMARY, static_cast<gint>(rootX), static_cast<gint>(rootY),
                             gdk_event_get_time(event));
}

}  // namespace

// Gives the main monitor's bottom edge, its y offset plus its height: a monitor 800 high placed at
// y 100 gives 900. move() counts upwards from this edge. With no display or no monitor the result
// is 800.
double mainScreenHeight() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return 800;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return 800;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  return area.y + area.height;
}

GtkSurfaceWindow::GtkSurfaceWindow(const surfaces::WindowStyle& style, GtkApplication* application) : style_(style) {
  if (application != nullptr) {
    window_ = gtk_application_window_new(application);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
  } else {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  }
  // Takes a reference of our own, so the pointer stays valid through gtk_widget_destroy until the
  // destructor's unref.
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_decorated(window, style.titled ? TRUE : FALSE);
  gtk_window_set_resizable(window, style.resizable ? TRUE : FALSE);
  if (!style.titled) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
  if (style.panel) {
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_stick(window);
  }
  GdkScreen* screen = gtk_widget_get_screen(window_);
  // Gives the window an alpha channel where the screen offers one. The visual has to be chosen
  // before the widget is realised, so this comes before any show.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
  if (style.minWidth > 0 || style.minHeight > 0) {
    GdkGeometry hints{};
    hints.min_width = static_cast<gint>(style.minWidth);
    hints.min_height = static_cast<gint>(style.minHeight);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!style.title.empty()) gtk_window_set_title(window, style.title.c_str());
  setContentSize(style.width, style.height);
  deleteHandler_ = g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  if (style.dragArea) {
    // Seen before the page: any press raises the window, and a left press in the drag area
    // moves it and goes no further.
    pressGesture_ = gtk_gesture_multi_press_new(window_);
    // Button 0 means any button; right and middle presses have to arrive too, because they also
    // raise the window.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(pressGesture_), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(pressGesture_), GTK_PHASE_CAPTURE);
    g_signal_connect(pressGesture_, "pressed", G_CALLBACK(onPanelPress), this);
  }
}

// The gesture's creator owns it, so it is unreferenced here, while the widget still exists.
// Handlers are disconnected before the destroy so that none runs with a pointer to this object.
GtkSurfaceWindow::~GtkSurfaceWindow() {
  if (pressGesture_ != nullptr) {
    g_signal_handlers_disconnect_by_data(pressGesture_, this);
    g_object_unref(pressGesture_);
  }
  g_signal_handler_disconnect(window_, deleteHandler_);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

// A window that is not resizable takes its size from its size request. A resizable one gets no
// request, since that would stop the user from shrinking it. GTK gets rounded sizes, 420 for
// 419.6, while style_ keeps the exact values.
void GtkSurfaceWindow::setContentSize(double width, double height) {
  const gint w = static_cast<gint>(std::lround(width));
  const gint h = static_cast<gint>(std::lround(height));
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
  if (!style_.resizable) gtk_widget_set_size_request(window_, w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  style_.width = width;
  style_.height = height;
}

void GtkSurfaceWindow::setTitle(const std::string& title) { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

void GtkSurfaceWindow::show() {
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), TRUE);
  gtk_widget_show_all(window_);
}

void GtkSurfaceWindow::hide() { gtk_widget_hide(window_); }

// The position hint serves a window not yet shown; a visible one is moved by calculation within
// the work area. With a work area of 1920x1053 at y 27, an 800x600 window goes to x 560, y 253.
void GtkSurfaceWindow::centre() {
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (gtk_widget_get_visible(window_)) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    gint w = 0;
    gint h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
  }
}

void GtkSurfaceWindow::present() {
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), TRUE);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// The focus hint stays set on the window, which is why show() and present() put it back to TRUE.
void GtkSurfaceWindow::orderFrontWithoutFocus() {
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
  gtk_widget_show_all(window_);
}

// Before the window is realised it has no GdkWindow, and the call does nothing.
void GtkSurfaceWindow::lower() {
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_lower(gdk);
}

void GtkSurfaceWindow::setLevel(surfaces::WindowLevel level) {
  if (level == surfaces::WindowLevel::kFloating) {
    gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
    return;
  }
  gtk_window_set_keep_above(GTK_WINDOW(window_), FALSE);
  lower();
}

// y names the bottom edge, so the height is part of the sum: with the main monitor's bottom at
// 1080, y 100 and height 300 give a top of 680. Set a new size before moving, or the bottom edge
// is worked out from the old height.
void GtkSurfaceWindow::move(double x, double y) {
  // From the screens' coordinates (bottom-left origin, y up) to GTK's (top-left, y down).
  const double top = mainScreenHeight() - (y + style_.height);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
  gtk_window_move(GTK_WINDOW(window_), static_cast<gint>(std::lround(x)), static_cast<gint>(std::lround(top)));
}

bool GtkSurfaceWindow::isVisible() const { return gtk_widget_get_visible(window_) == TRUE; }

// Takes only a WebKitView; for another kind of view it returns and the old content stays. The old
// child is removed first because a GtkBin holds just one.
void GtkSurfaceWindow::setContent(surfaces::SurfaceView& view) {
  auto* web = dynamic_cast<WebKitView*>(&view);
  if (web == nullptr) return;
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window_))) gtk_container_remove(GTK_CONTAINER(window_), child);
  gtk_container_add(GTK_CONTAINER(window_), web->widget());
  // Typing goes to the page.
  gtk_window_set_focus(GTK_WINDOW(window_), web->widget());
}

}  // namespace orvanel::app::gtk
