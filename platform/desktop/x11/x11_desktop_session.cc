// The session calls of the X11 desktop: the lock state, sleep and wake
// (x11_session_monitor.h).

#include "platform/desktop/x11/x11_desktop.h"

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

}  // namespace orvanel::platform::x11
