// Kept out of the tests' shared translation unit: Xlib's macros (Status, None, ...) would
// rename the desktop layer's names there.
#include "platform/desktop/tests/x_focus_mover.h"

#include <X11/Xlib.h>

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

}  // namespace orvanel::platform::x11
