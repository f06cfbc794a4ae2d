// Kept out of the tests' shared translation unit: Xlib's macros (Status, None, ...) would
// rename the desktop layer's names there.
#include "platform/desktop/tests/x_focus_mover.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <cstdlib>
#include <string>

namespace orvanel::platform::x11 {

bool focusWindowDirectly(std::int64_t window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XSetInputFocus(display, static_cast<Window>(window), RevertToParent, CurrentTime);
  XSync(display, False);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  XCloseDisplay(display);
  return focus == static_cast<Window>(window);
}

WindowManagerPause::WindowManagerPause() {
  const char* named = std::getenv("ORVANEL_X11_SESSION_WM_PID");
  if (named == nullptr) return;
  const long pid = std::strtol(named, nullptr, 10);
  if (pid > 0 && kill(static_cast<pid_t>(pid), SIGSTOP) == 0) pid_ = static_cast<pid_t>(pid);
}

WindowManagerPause::~WindowManagerPause() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

}  // namespace orvanel::platform::x11
