// GtkLocalInputMonitor: the key and button events of the app's own GTK windows as input
// events, for the gestures while the global listener cannot be installed. It watches through
// the Escape monitors' view of GDK's events, so the events still reach the windows.
// Main thread only.
#pragma once

#include "app/presence/local_input_monitor.h"
#include "platform/input/x11/raw_input_translator.h"

typedef union _GdkEvent GdkEvent;

namespace orvanel::app::gtk {

class X11EscapeMonitors;

class GtkLocalInputMonitor final : public presence::LocalInputMonitor {
 public:
  // `monitors` must outlive the monitor.
  explicit GtkLocalInputMonitor(X11EscapeMonitors& monitors) : monitors_(monitors) {}
  ~GtkLocalInputMonitor() override;
  GtkLocalInputMonitor(const GtkLocalInputMonitor&) = delete;
  GtkLocalInputMonitor& operator=(const GtkLocalInputMonitor&) = delete;

  void install(platform::input::InputHandler handler) override;

 private:
  void event(GdkEvent* event);
  X11EscapeMonitors& monitors_;
  platform::input::x11::RawInputTranslator translator_;
  platform::input::InputHandler handler_;
};

}  // namespace orvanel::app::gtk
