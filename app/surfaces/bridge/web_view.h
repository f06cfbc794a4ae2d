// WebView: the one toolkit seam of a hosted page. It loads an address, runs scripts in the
// page, hands the page's posted messages over as JSON text and captures what it shows.
// The GTK program implements it over WebKit; tests and the probe use a recording one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/surfaces/bridge/onboarding_surface.h"

namespace orvanel::app::surfaces {

// A capture: the PNG bytes, or an empty image and the platform's error text.
struct Capture {
  std::vector<std::uint8_t> png;
  std::string error;
};

class WebView : public SurfaceView {
 public:
  // Starts loading `address`; what the page posts arrives through onMessage.
  virtual void load(const std::string& address) = 0;
  // Runs `script` in the page; its result and errors are not observed.
  virtual void runScript(const std::string& script) = 0;
  // Captures the visible area as PNG; the completion runs later on the loop.
  virtual void capture(std::function<void(Capture)> completion) = 0;

  // Raised with each message the page posts, as JSON text.
  std::function<void(const std::string& json)> onMessage;
};

}  // namespace orvanel::app::surfaces
