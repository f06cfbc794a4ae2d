// LocalInputMonitor: the key and button events of the app's own windows, seen before those
// windows get them and passed on unchanged. It stands in for the global input listener while
// that cannot be installed, so the gestures still work inside the app.
#pragma once

#include "platform/input/input_listener.h"

namespace orvanel::app::presence {

class LocalInputMonitor {
 public:
  virtual ~LocalInputMonitor() = default;
  // Hands every key press and release, left, right and other button press, left button
  // release, left-button drag and scroll of the app's windows to `handler`, on the loop
  // thread, until the monitor is destroyed. A second call replaces the handler.
  virtual void install(platform::input::InputHandler handler) = 0;
};

}  // namespace orvanel::app::presence
