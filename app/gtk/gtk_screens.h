// GtkScreens: the display's monitors as the app's screens. GDK counts from the top-left
// corner of its whole screen with y growing downwards; the app counts from the bottom-left
// corner of the main screen with y growing upwards. The conversion happens here and only
// here, once for reading and once, for windows placed by the app, the other way.
//
// The main screen is GDK's primary monitor, or the first when none is primary; a visible
// area is the monitor's work area. No X11 monitor reports a camera housing, so every screen
// has an inset of 0 and no free areas.
//
// Main thread only; GTK must be initialised first.
#pragma once

#include <optional>
#include <vector>

#include "app/draw/screens.h"

typedef struct _GdkScreen GdkScreen;

namespace orvanel::app::gtk {

using draw::Point;
using draw::Rect;
using draw::Screen;

// One GDK monitor in GDK's coordinates.
struct MonitorArea {
  Rect geometry;
  Rect workarea;
  bool primary = false;
};

// The conversion between GDK's coordinates and the app's, fixed by the main monitor.
class ScreenSpace {
 public:
  // `mainGeometry`: the main monitor's geometry in GDK's coordinates.
  explicit ScreenSpace(Rect mainGeometry) : main_(mainGeometry) {}
  Rect fromToolkit(Rect rect) const;
  Rect toToolkit(Rect rect) const;
  Point fromToolkit(Point point) const;
  Point toToolkit(Point point) const;

 private:
  Rect main_;
};

// The index of the main monitor: the primary one, else the first; -1 for none.
int mainMonitorIndex(const std::vector<MonitorArea>& monitors);
// The screens of these monitors, the main one first and the others in GDK's order; each
// screen's number is its monitor's place in GDK's list, counted from 1.
std::vector<Screen> screensFromMonitors(const std::vector<MonitorArea>& monitors);

class GtkScreens final : public draw::Screens {
 public:
  // Watches the default screen's monitors and work area until destroyed.
  GtkScreens();
  ~GtkScreens() override;

  std::vector<Screen> screens() const override;
  Point pointer() const override;

  // The conversion for the monitors as they are now.
  ScreenSpace space() const;

  // For the display's event filter: the work area changed.
  static void notifyFromFilter(GtkScreens* self);

 private:
  static void changed(GdkScreen*, void* self);
  std::vector<MonitorArea> monitors() const;
  void watchWorkArea();

  GdkScreen* screen_;
  unsigned long monitorsHandler_ = 0;
  unsigned long sizeHandler_ = 0;
  bool filtering_ = false;
  mutable std::optional<std::vector<MonitorArea>> cached_;
};

}  // namespace orvanel::app::gtk
