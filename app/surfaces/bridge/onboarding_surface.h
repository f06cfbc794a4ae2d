// OnboardingSurface: a hosted page as its window sees it. A window places the surface's view
// in itself, hears the page's messages through `onMessage` and talks to the page with
// `send`. The web surface is one implementation; a window's surface factory may give it
// another (a placeholder, or a recording one in tests).
#pragma once

#include <functional>
#include <string>

#include "base/json.h"

namespace orvanel::app::surfaces {

// Content a window can show. Only the toolkit layer knows the concrete view behind it.
class SurfaceView {
 public:
  virtual ~SurfaceView() = default;
};

class OnboardingSurface {
 public:
  virtual ~OnboardingSurface() = default;
  // The view to place in a window; it lives as long as the surface.
  virtual SurfaceView& view() = 0;
  // Delivers one message (a JSON object whose "type" names it) to the page.
  virtual void send(const Json& message) = 0;
  // The page's messages: its type and the whole message object. Called on the main loop.
  std::function<void(const std::string& type, const Json& body)> onMessage;
};

}  // namespace orvanel::app::surfaces
