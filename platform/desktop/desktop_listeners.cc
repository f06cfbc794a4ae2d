// The registry of a backend's input monitors and activation listeners.
#include "platform/desktop/desktop_listeners.h"

#include <vector>

namespace orvanel::platform {
namespace {

// The keys of a map as they are now: a handler run for one of them may remove any other.
template <typename Map>
std::vector<std::uint64_t> keysOf(const Map& map) {
  std::vector<std::uint64_t> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

}  // namespace

class DesktopListeners::Monitor final : public InputMonitor {
 public:
  Monitor(std::map<std::uint64_t, MonitorState>& monitors, std::uint64_t id)
      : monitors_(monitors), id_(id) {}
  ~Monitor() override { stop(); }
  void reenable() override {
    const auto it = monitors_.find(id_);
    if (it != monitors_.end()) it->second.enabled = true;
  }
  void stop() override { monitors_.erase(id_); }

 private:
  std::map<std::uint64_t, MonitorState>& monitors_;
  std::uint64_t id_;
};

template <typename Handler>
class DesktopListeners::Subscription final : public DesktopSubscription {
 public:
  Subscription(std::map<std::uint64_t, Handler>& listeners, std::uint64_t id)
      : listeners_(listeners), id_(id) {}
  ~Subscription() override { listeners_.erase(id_); }

 private:
  std::map<std::uint64_t, Handler>& listeners_;
  std::uint64_t id_;
};

std::unique_ptr<InputMonitor> DesktopListeners::addMonitor(InputMonitorHandlers handlers) {
  const std::uint64_t id = next_++;
  monitors_[id] = MonitorState{std::move(handlers), true};
  return std::make_unique<Monitor>(monitors_, id);
}

std::unique_ptr<DesktopSubscription> DesktopListeners::addActivationListener(
    ActivationHandler handler) {
  const std::uint64_t id = next_++;
  activationListeners_[id] = std::move(handler);
  return std::make_unique<Subscription<ActivationHandler>>(activationListeners_, id);
}

std::unique_ptr<DesktopSubscription> DesktopListeners::addSessionListener(
    SessionEventHandler handler) {
  const std::uint64_t id = next_++;
  sessionListeners_[id] = std::move(handler);
  return std::make_unique<Subscription<SessionEventHandler>>(sessionListeners_, id);
}

void DesktopListeners::deliverInput(const UserInput& input) {
  for (const std::uint64_t id : keysOf(monitors_)) {
    const auto it = monitors_.find(id);
    if (it == monitors_.end() || !it->second.enabled || !it->second.handlers.onInput) continue;
    const auto handler = it->second.handlers.onInput;
    handler(input);
  }
}

void DesktopListeners::disableMonitors() {
  for (auto& [id, state] : monitors_) state.enabled = false;
  for (const std::uint64_t id : keysOf(monitors_)) {
    const auto it = monitors_.find(id);
    if (it == monitors_.end() || !it->second.handlers.onDisabled) continue;
    const auto handler = it->second.handlers.onDisabled;
    handler();
  }
}

void DesktopListeners::deliverActivation(const std::optional<std::string>& name) {
  for (const std::uint64_t id : keysOf(activationListeners_)) {
    const auto it = activationListeners_.find(id);
    if (it == activationListeners_.end() || !it->second) continue;
    const ActivationHandler handler = it->second;
    handler(name);
  }
}

void DesktopListeners::deliverSession(SessionEvent event) {
  for (const std::uint64_t id : keysOf(sessionListeners_)) {
    const auto it = sessionListeners_.find(id);
    if (it == sessionListeners_.end() || !it->second) continue;
    const SessionEventHandler handler = it->second;
    handler(event);
  }
}

}  // namespace orvanel::platform
