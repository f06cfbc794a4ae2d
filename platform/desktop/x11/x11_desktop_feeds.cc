// The listening calls of the X11 desktop: input monitors and activation listeners fed by
// one event listener.
#include "platform/desktop/x11/x11_desktop.h"

namespace orvanel::platform::x11 {

namespace {
// How long a monitor's catch-up waits for the listener at most.
constexpr std::chrono::milliseconds kCatchUpBound{1000};
}  // namespace

X11EventListener* X11Desktop::eventListener() {
  if (!listenerTried_) {
    listenerTried_ = true;
    {
      const std::lock_guard<std::mutex> lock(heardOriginMutex_);
      heardOrigin_ = mainOrigin();
    }
    X11EventListener::Handlers handlers;
    // On the listener's thread.
    handlers.onInput = [this](const UserInput& raw) {
      UserInput input = raw;
      if (input.kind != UserInput::Kind::kKeyDown) {
        Point origin;
        {
          const std::lock_guard<std::mutex> lock(heardOriginMutex_);
          origin = heardOrigin_;
        }
        input.location = Point{input.location.x - origin.x, input.location.y - origin.y};
      }
      listeners_.deliverHeardInput(input);
    };
    handlers.onActivation = [this] { activationSeen_ = true; };
    listener_ = X11EventListener::open(displayName_, std::move(handlers));
    if (listener_) {
      listeners_.setCatchUp([this] {
        // Events this desktop posted count as given once the server has taken them.
        if (X11Input* input = input_.ifOpened()) input->sync();
        listener_->catchUp(kCatchUpBound);
      });
    }
  }
  return listener_.get();
}

void X11Desktop::takeInFeeds() {
  if (!listener_) return;
  {
    const Point origin = mainOrigin();
    const std::lock_guard<std::mutex> lock(heardOriginMutex_);
    heardOrigin_ = origin;
  }
  listeners_.deliverQueuedInput();
  if (!activationSeen_.exchange(false)) return;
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
