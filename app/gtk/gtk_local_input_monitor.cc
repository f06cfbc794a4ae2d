// GDK's events of the app's windows, translated as the X server's raw events are.
#include "app/gtk/gtk_local_input_monitor.h"

#include <gtk/gtk.h>

#include "app/gtk/escape_monitors.h"

namespace orvanel::app::gtk {
namespace {

// The XKB key name of a modifier key symbol as the app's windows see it.
const char* keyNameOfKeyval(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Control_R:
      return "RCTL";
    case GDK_KEY_Control_L:
      return "LCTL";
    // On layouts with AltGr the right Alt key yields ISO_Level3_Shift instead of Alt_R, so both
    // symbols give the same name.
    case GDK_KEY_Alt_R:
    case GDK_KEY_ISO_Level3_Shift:
      return "RALT";
    case GDK_KEY_Alt_L:
      return "LALT";
    case GDK_KEY_Shift_L:
      return "LFSH";
    case GDK_KEY_Shift_R:
      return "RTSH";
    case GDK_KEY_Super_L:
      return "LWIN";
    case GDK_KEY_Super_R:
      return "RWIN";
    default:
      return "";
  }
}

}  // namespace

GtkLocalInputMonitor::~GtkLocalInputMonitor() {
  // The observer captures this object, so it is taken out before the object goes. A monitor that
  // was never given a handler leaves the observer slot alone.
  if (handler_) monitors_.observeLocalEvents({});
}

void GtkLocalInputMonitor::install(platform::input::InputHandler handler) {
  handler_ = std::move(handler);
  monitors_.observeLocalEvents([this](GdkEvent* event) { this->event(event); });
}

void GtkLocalInputMonitor::event(GdkEvent* event) {
  gdouble x = 0;
  gdouble y = 0;
  // Key events carry no root coordinates, so their point stays 0, 0.
  gdk_event_get_root_coords(event, &x, &y);
  const platform::Point at{x, y};
  const auto time = static_cast<std::uint32_t>(gdk_event_get_time(event));
  std::optional<platform::input::InputEvent> made;
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: {
      const platform::input::x11::RawKey key{event->key.hardware_keycode,
                                             keyNameOfKeyval(event->key.keyval),
                                             event->key.is_modifier != 0};
      made = translator_.key(key, event->type == GDK_KEY_PRESS, time, at);
      break;
    }
    // GDK sends an ordinary press for each click of a double click as well as GDK_2BUTTON_PRESS,
    // which falls to the default case, so no click is counted twice.
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      made = translator_.button(static_cast<int>(event->button.button),
                                event->type == GDK_BUTTON_PRESS, time, at);
      break;
    case GDK_MOTION_NOTIFY:
      made = translator_.motion(time, at);
      break;
    case GDK_SCROLL:
      // Any scroll, whatever its direction, counts as a press of button 4, one of X's wheel
      // buttons; no release follows.
      made = translator_.button(4, true, time, at);
      break;
    default:
      break;
  }
  if (made && handler_) handler_(*made);
}

}  // namespace orvanel::app::gtk
