// Moving the X keyboard focus the way any client of the X server may, behind the window
// manager's back: for tests of what notices such a move.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace orvanel::platform::x11 {

// Gives the keyboard focus of the display in DISPLAY to `window` through a connection of
// its own; true once the server has done it.
bool focusWindowDirectly(std::int64_t window);

// Holds the session's window manager stopped (SIGSTOP) while it lives, so that a test can
// ask what the desktop says before the window manager has read any event; continues it when
// destroyed. The session script names the window manager in ORVANEL_X11_SESSION_WM_PID;
// `paused()` is false when it named none or the signal failed.
class WindowManagerPause {
 public:
  WindowManagerPause();
  ~WindowManagerPause();
  WindowManagerPause(const WindowManagerPause&) = delete;
  WindowManagerPause& operator=(const WindowManagerPause&) = delete;
  bool paused() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

}  // namespace orvanel::platform::x11
