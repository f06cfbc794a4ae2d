// The listening calls of the X11 desktop: input monitors and activation listeners fed by
// one event listener.
#include "platform/desktop/x11/x11_desktop.h"

namespace orvanel::platform::x11 {

X11EventListener* X11Desktop::eventListener() {
  if (!listenerTried_) {
    listenerTried_ = true;
    listener_ = X11EventListener::open(displayName_);
    if (listener_) {
      listener_->onInput = [this](const UserInput& raw) {
        UserInput input = raw;
        if (input.kind != UserInput::Kind::kKeyDown) {
          const Point origin = mainOrigin();
          input.location = Point{input.location.x - origin.x, input.location.y - origin.y};
        }
        listeners_.deliverInput(input);
      };
      listener_->onActivation = [this] { activationSeen_ = true; };
    }
  }
  return listener_.get();
}

void X11Desktop::takeInFeeds() {
  if (!listener_) return;
  listener_->takeIn();
  if (!activationSeen_) return;
  activationSeen_ = false;
  if (!listeners_.hasActivationListeners()) return;
  const std::optional<RunningApplication> front = frontmostApplication();
  const std::optional<std::string> name = front ? front->name : std::nullopt;
  listeners_.deliverActivation(name);
}

std::unique_ptr<InputMonitor> X11Desktop::startInputMonitor(InputMonitorHandlers handlers) {
  if (eventListener() == nullptr) return nullptr;
  return listeners_.addMonitor(std::move(handlers));
}

std::unique_ptr<DesktopSubscription> X11Desktop::observeActivations(ActivationHandler handler) {
  (void)eventListener();
  return listeners_.addActivationListener(std::move(handler));
}

}  // namespace orvanel::platform::x11
