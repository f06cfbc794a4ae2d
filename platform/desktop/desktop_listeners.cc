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
  Monitor(DesktopListeners& listeners, std::uint64_t id) : listeners_(listeners), id_(id) {}
  ~Monitor() override { stop(); }
  void reenable() override {
    const std::lock_guard<std::mutex> lock(listeners_.mutex_);
    const auto it = listeners_.monitors_.find(id_);
    if (it != listeners_.monitors_.end()) it->second.enabled = true;
  }
  void stop() override { listeners_.removeMonitor(id_); }
  void catchUp() override {
    if (listeners_.catchUp_) listeners_.catchUp_();
  }

 private:
  DesktopListeners& listeners_;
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
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = next_++;
  monitors_[id] = MonitorState{std::move(handlers), true};
  return std::make_unique<Monitor>(*this, id);
}

void DesktopListeners::removeMonitor(std::uint64_t id) {
  // A kListener handler that runs now ends first (or is the caller).
  const std::lock_guard<std::recursive_mutex> delivering(deliveryMutex_);
  const std::lock_guard<std::mutex> lock(mutex_);
  monitors_.erase(id);
}

std::unique_ptr<DesktopSubscription> DesktopListeners::addActivationListener(
    ActivationHandler handler) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = next_++;
  activationListeners_[id] = std::move(handler);
  return std::make_unique<Subscription<ActivationHandler>>(activationListeners_, id);
}

std::unique_ptr<DesktopSubscription> DesktopListeners::addSessionListener(
    SessionEventHandler handler) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = next_++;
  sessionListeners_[id] = std::move(handler);
  return std::make_unique<Subscription<SessionEventHandler>>(sessionListeners_, id);
}

std::vector<std::uint64_t> DesktopListeners::monitorIds() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return keysOf(monitors_);
}

std::function<void(const UserInput&)> DesktopListeners::handlerOf(std::uint64_t id,
                                                                  Delivery delivery) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = monitors_.find(id);
  if (it == monitors_.end() || !it->second.enabled || it->second.handlers.delivery != delivery)
    return nullptr;
  return it->second.handlers.onInput;
}

void DesktopListeners::deliverTo(const UserInput& input, Delivery delivery) {
  for (const std::uint64_t id : monitorIds()) {
    if (delivery == Delivery::kListener) {
      const std::lock_guard<std::recursive_mutex> delivering(deliveryMutex_);
      if (const auto handler = handlerOf(id, delivery)) handler(input);
    } else if (const auto handler = handlerOf(id, delivery)) {
      handler(input);
    }
  }
}

void DesktopListeners::deliverInput(const UserInput& input) {
  deliverTo(input, Delivery::kListener);
  deliverTo(input, Delivery::kPump);
}

void DesktopListeners::deliverHeardInput(const UserInput& input) {
  deliverTo(input, Delivery::kListener);
  const std::lock_guard<std::mutex> lock(mutex_);
  bool pumped = false;
  for (const auto& [id, state] : monitors_) pumped = pumped || state.handlers.delivery == Delivery::kPump;
  if (pumped) queued_.push_back(input);
}

void DesktopListeners::deliverQueuedInput() {
  for (;;) {
    UserInput next;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (queued_.empty()) return;
      next = std::move(queued_.front());
      queued_.pop_front();
    }
    deliverTo(next, Delivery::kPump);
  }
}

void DesktopListeners::disableMonitors() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, state] : monitors_) state.enabled = false;
  }
  for (const std::uint64_t id : monitorIds()) {
    std::function<void()> handler;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = monitors_.find(id);
      if (it == monitors_.end() || !it->second.handlers.onDisabled) continue;
      handler = it->second.handlers.onDisabled;
    }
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
