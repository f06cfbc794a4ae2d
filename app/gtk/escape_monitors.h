// X11EscapeMonitors: the delegate's two Escape monitors on X11.
//   - The global one listens, never grabs: it hears the raw key events of the whole display
//     on the process's one connection for global input (platform/input/x11/x11_raw_input.h),
//     shared with the gestures' listener. It acts only while none of the app's windows is
//     active, so one press never acts twice.
//   - The local one sees every key press sent to the app's own windows (GDK's event
//     handler) and passes on what its handler does not swallow.
// Without an X display, or without XInput 2, there is no global monitor.
//
// Main thread only; GTK must be initialised.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/gtk/raw_key_tracker.h"
#include "app/ports/neighbours.h"

typedef struct _GtkWindow GtkWindow;
typedef union _GdkEvent GdkEvent;

namespace orvanel::platform::input::x11 {
class X11RawInput;
struct RawKeyEvent;
}

namespace orvanel::app::gtk {

class X11EscapeMonitors final : public ports::EscapeMonitorsPort {
 public:
  X11EscapeMonitors() = default;
  ~X11EscapeMonitors() override;
  X11EscapeMonitors(const X11EscapeMonitors&) = delete;
  X11EscapeMonitors& operator=(const X11EscapeMonitors&) = delete;

  int install(ports::EscapeMonitorKind kind, std::function<bool(const ports::KeyPress&)> handler) override;
  void remove(int token) override;

  // Shows every event of the app's own windows to `observer` first, before the local
  // monitor decides on it; an observer never swallows. An empty one stops it.
  void observeLocalEvents(std::function<void(GdkEvent*)> observer);

  // Which of the delegate's windows a toplevel is (home, History, another one).
  std::function<ports::KeyPress::Window(GtkWindow*)> windowKind;

  struct Callbacks;  // the X and GDK callbacks; internal

 private:
  friend struct Callbacks;
  void startGlobal();
  void stopGlobal();
  void rawKey(const platform::input::x11::RawKeyEvent& event);
  void localEvent(GdkEvent* event);
  void updateLocalHandler();
  // The latest handler of that kind; null when none.
  const std::function<bool(const ports::KeyPress&)>* handlerOf(ports::EscapeMonitorKind kind) const;

  struct Monitor {
    ports::EscapeMonitorKind kind;
    std::function<bool(const ports::KeyPress&)> handler;
  };
  std::map<int, Monitor> monitors_;
  int nextToken_ = 1;
  std::shared_ptr<platform::input::x11::X11RawInput> input_;
  int keyToken_ = 0;
  RawKeyTracker raw_;
  bool localInstalled_ = false;
  std::function<void(GdkEvent*)> observer_;
  std::set<unsigned> localKeysDown_;
};

}  // namespace orvanel::app::gtk
