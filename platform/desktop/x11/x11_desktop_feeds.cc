// The listening calls of the X11 desktop: input monitors and activation listeners fed by
// one event listener, and screen streams.
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_screen_stream.h"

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

std::vector<StreamDisplay> X11Desktop::streamDisplays() {
  const std::vector<Rect> bounds = windows_->displayBounds();
  const std::vector<std::uint32_t> ids = windows_->displayIdentifiers();
  std::vector<StreamDisplay> displays;
  for (std::size_t i = 0; i < bounds.size() && i < ids.size(); ++i)
    displays.push_back(StreamDisplay{ids[i], bounds[i], 1.0});
  return displays;
}

Result<std::unique_ptr<ScreenStream>> X11Desktop::openScreenStream(
    const ScreenStreamSettings& settings, ScreenStreamHandlers handlers) {
  for (const StreamDisplay& display : streamDisplays()) {
    if (display.id == settings.display)
      return X11ScreenStream::open(displayName_, display.bounds, settings, std::move(handlers));
  }
  return Error{"no display " + std::to_string(settings.display)};
}

}  // namespace orvanel::platform::x11
