// The session calls of the X11 desktop: the lock state, sleep and wake
// (x11_session_monitor.h), and the capture of one window (x11_window_capture.h).

#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/window_capture_area.h"

namespace orvanel::platform::x11 {

X11SessionMonitor& X11Desktop::sessionMonitor() {
  if (!session_) session_ = X11SessionMonitor::open(displayName_);
  return *session_;
}

void X11Desktop::takeInSession() {
  if (!session_) return;
  std::vector<SessionEvent> events;
  session_->takeIn(events);
  for (const SessionEvent event : events) listeners_.deliverSession(event);
}

bool X11Desktop::screenLocked() { return sessionMonitor().locked(); }

std::unique_ptr<DesktopSubscription> X11Desktop::observeSessionEvents(
    SessionEventHandler handler) {
  (void)sessionMonitor();
  return listeners_.addSessionListener(std::move(handler));
}

std::optional<RgbaImage> X11Desktop::captureWindow(std::int64_t windowId) {
  const std::optional<std::vector<WindowEntry>> entries = windowList();
  if (!entries) return std::nullopt;
  for (const WindowEntry& entry : *entries) {
    if (entry.windowId != windowId || !entry.bounds) continue;
    const std::optional<Rect> bounds = windowCaptureArea(*entry.bounds);
    if (!bounds) return std::nullopt;
    // The window's own pixels where the server keeps them off screen, else what the screen
    // shows inside its bounds.
    if (!windowCaptureTried_) {
      windowCaptureTried_ = true;
      windowCapture_ = X11WindowCapture::open(displayName_);
    }
    if (windowCapture_) {
      if (std::optional<RgbaImage> own = windowCapture_->capture(static_cast<std::uint64_t>(windowId)))
        return own;
    }
    return captureScreen(*bounds);
  }
  return std::nullopt;
}

}  // namespace orvanel::platform::x11
