// The tray and notification-server calls of the X11 desktop, over the session bus it joined
// at open (status_notifier_host.h).
#include "platform/desktop/x11/status_notifier_host.h"
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_desktop_state.h"

namespace orvanel::platform::x11 {

std::optional<std::vector<StatusItem>> X11Desktop::statusItems() {
  return registeredStatusItems(accessibility_->session);
}

Result<std::vector<StatusMenuEntry>> X11Desktop::openStatusItemMenu(const std::string& id) {
  return x11::openStatusItemMenu(accessibility_->session, id);
}

std::optional<ProcessId> X11Desktop::notificationServer() {
  return notificationServerProcess(accessibility_->session);
}

}  // namespace orvanel::platform::x11
