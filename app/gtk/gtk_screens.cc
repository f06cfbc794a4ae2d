/*
 * Turns GDK's monitor list into the app's screens and raises a notification when that list or the
 * work area changes. GDK's signals and an X event filter on the root window both end in the same
 * two steps: drop the cached reading, then notify. Reads start at monitors(), which reuses or
 * refills the cache; the main monitor's geometry then fixes a ScreenSpace that flips rectangles
 * and the pointer position into the app's coordinates.
 */
#include "app/gtk/gtk_screens.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace orvanel::app::gtk {
namespace {

Rect rectOf(const GdkRectangle& area) { return Rect{double(area.x), double(area.y), double(area.width), double(area.height)}; }

// Raises the change notification when the window manager publishes a new work area.
GdkFilterReturn workAreaFilter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  // Interned once and kept, which saves a round trip to the X server per property event. False
  // creates the atom if it does not exist yet, so the kept value is valid even before a window
  // manager publishes the property.
  static const Atom workArea = XInternAtom(event->xproperty.display, "_NET_WORKAREA", False);
  if (event->xproperty.atom == workArea) GtkScreens::notifyFromFilter(static_cast<GtkScreens*>(data));
  return GDK_FILTER_CONTINUE;
}

}  // namespace

Rect ScreenSpace::fromToolkit(Rect rect) const {
  // The rectangle's bottom edge becomes its origin. With a main monitor of 1920x1080 at 0, 0, a
  // rectangle at y 100 with height 200 gets y = 1080 - 300 = 780.
  return Rect{rect.x - main_.x, main_.y + main_.height - (rect.y + rect.height), rect.width, rect.height};
}

Rect ScreenSpace::toToolkit(Rect rect) const {
  // The vertical flip is its own inverse, 1080 - (780 + 200) = 100, so only the sign of the x
  // offset differs from fromToolkit.
  return Rect{rect.x + main_.x, main_.y + main_.height - (rect.y + rect.height), rect.width, rect.height};
}

Point ScreenSpace::fromToolkit(Point point) const { return Point{point.x - main_.x, main_.y + main_.height - point.y}; }

Point ScreenSpace::toToolkit(Point point) const { return Point{point.x + main_.x, main_.y + main_.height - point.y}; }

int mainMonitorIndex(const std::vector<MonitorArea>& monitors) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return static_cast<int>(i);
  }
  return monitors.empty() ? -1 : 0;
}

std::vector<Screen> screensFromMonitors(const std::vector<MonitorArea>& monitors) {
  const int main = mainMonitorIndex(monitors);
  if (main < 0) return {};
  const ScreenSpace space(monitors[static_cast<std::size_t>(main)].geometry);
  std::vector<Screen> screens;
  auto add = [&](std::size_t index) {
    Screen screen;
    screen.frame = space.fromToolkit(monitors[index].geometry);
    screen.visibleFrame = space.fromToolkit(monitors[index].workarea);
    // Taken from GDK's index, not from the place in the result: with the second of three monitors
    // primary, the numbers come out as 2, 1, 3.
    screen.number = static_cast<int>(index) + 1;
    screens.push_back(screen);
  };
  add(static_cast<std::size_t>(main));
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (static_cast<int>(i) != main) add(i);
  }
  return screens;
}

GtkScreens::GtkScreens() : screen_(gdk_screen_get_default()) {
  if (screen_ == nullptr) return;
  monitorsHandler_ = g_signal_connect(screen_, "monitors-changed", G_CALLBACK(&GtkScreens::changed), this);
  sizeHandler_ = g_signal_connect(screen_, "size-changed", G_CALLBACK(&GtkScreens::changed), this);
  watchWorkArea();
}

GtkScreens::~GtkScreens() {
  if (screen_ == nullptr) return;
  // GDK finds a filter by its function and data together, so both must match those given to
  // gdk_window_add_filter.
  if (filtering_) gdk_window_remove_filter(gdk_screen_get_root_window(screen_), workAreaFilter, this);
  g_signal_handler_disconnect(screen_, monitorsHandler_);
  g_signal_handler_disconnect(screen_, sizeHandler_);
}

void GtkScreens::watchWorkArea() {
  GdkWindow* root = gdk_screen_get_root_window(screen_);
  // Without an X11 root window filtering_ stays false, and monitors() then reads afresh on each
  // call.
  if (root == nullptr || !GDK_IS_X11_WINDOW(root)) return;
  // Added to the events already selected, since setting the mask alone would drop those. Without
  // this bit the server does not report property changes to the filter.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, workAreaFilter, this);
  filtering_ = true;
}

void GtkScreens::changed(GdkScreen*, void* self) {
  auto* screens = static_cast<GtkScreens*>(self);
  // The cache goes first, so that a listener asking for the screens during the notification gets
  // the new ones.
  screens->cached_.reset();
  screens->notifyChanged();
}

void GtkScreens::notifyFromFilter(GtkScreens* self) {
  self->cached_.reset();
  self->notifyChanged();
}

std::vector<MonitorArea> GtkScreens::monitors() const {
  // Reading the work areas asks the X server each time; the pill's hover poll reads the
  // screens twenty times a second. While every change is watched, the last reading holds.
  if (cached_ && filtering_) return *cached_;
  std::vector<MonitorArea> areas;
  if (screen_ == nullptr) return areas;
  GdkDisplay* display = gdk_screen_get_display(screen_);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    GdkRectangle workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    areas.push_back(MonitorArea{rectOf(geometry), rectOf(workarea), gdk_monitor_is_primary(monitor) != FALSE});
  }
  cached_ = areas;
  return areas;
}

std::vector<Screen> GtkScreens::screens() const { return screensFromMonitors(monitors()); }

ScreenSpace GtkScreens::space() const {
  const auto areas = monitors();
  const int main = mainMonitorIndex(areas);
  return ScreenSpace(main < 0 ? Rect{} : areas[static_cast<std::size_t>(main)].geometry);
}

Point GtkScreens::pointer() const {
  if (screen_ == nullptr) return Point{};
  GdkSeat* seat = gdk_display_get_default_seat(gdk_screen_get_display(screen_));
  GdkDevice* device = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  if (device == nullptr) return Point{};
  int x = 0;
  int y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  return space().fromToolkit(Point{double(x), double(y)});
}

}  // namespace orvanel::app::gtk
