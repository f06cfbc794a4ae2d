// Raw key bookkeeping for the global Escape monitor.
#include "app/gtk/raw_key_tracker.h"

namespace orvanel::app::gtk {

ports::KeyPress RawKeyTracker::press(int keycode, RawKeyRole role, bool flaggedRepeat) {
  ports::KeyPress key;
  key.isEscape = role == RawKeyRole::kEscape;
  key.repeat = flaggedRepeat || keysDown_.count(keycode) > 0;
  key.window = ports::KeyPress::Window::kNone;
  keysDown_.insert(keycode);
  if (role == RawKeyRole::kModifier) modifiersDown_.insert(keycode);
  // A modifier pressed on its own is not held "with" itself.
  key.anyModifier = role != RawKeyRole::kModifier && anyModifier();
  return key;
}

void RawKeyTracker::release(int keycode) {
  keysDown_.erase(keycode);
  modifiersDown_.erase(keycode);
}

}  // namespace orvanel::app::gtk
