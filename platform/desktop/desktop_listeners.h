// DesktopListeners: the input monitors, activation and session listeners that one desktop backend
// feeds. A backend owns one, hands out the handles it makes, and delivers what it sees;
// a handler may stop any monitor or end any registration, its own included, while it runs.
// The registrations, the activations and the session events belong to the thread that pumps
// the desktop; input may also be heard on a listening thread of the backend's own
// (deliverHeardInput), which reaches the kListener monitors at once and queues the input for
// the kPump ones.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/input_monitor.h"
#include "platform/desktop/session_events.h"

namespace orvanel::platform {

class DesktopListeners {
 public:
  // A running monitor, enabled. Its handle must not outlive this registry.
  std::unique_ptr<InputMonitor> addMonitor(InputMonitorHandlers handlers);
  // A registration for activations. Its handle must not outlive this registry.
  std::unique_ptr<DesktopSubscription> addActivationListener(ActivationHandler handler);
  // A registration for session events. Its handle must not outlive this registry.
  std::unique_ptr<DesktopSubscription> addSessionListener(SessionEventHandler handler);

  // The input to every enabled monitor, now; for input that happens inside pump.
  void deliverInput(const UserInput& input);
  // Input heard on the backend's listening thread: to every enabled kListener monitor now,
  // and queued for deliverQueuedInput() to the kPump ones. Any thread, one at a time.
  void deliverHeardInput(const UserInput& input);
  // The queued input to every enabled kPump monitor, in the order it was heard.
  void deliverQueuedInput();
  // What a monitor's catchUp() runs: the backend's wait for its listening thread.
  void setCatchUp(std::function<void()> catchUp) { catchUp_ = std::move(catchUp); }
  // Disables every monitor, then tells each of them.
  void disableMonitors();
  // The newly active application's name to every activation listener.
  void deliverActivation(const std::optional<std::string>& name);
  // The event to every session listener.
  void deliverSession(SessionEvent event);

  bool hasActivationListeners() const { return !activationListeners_.empty(); }
  bool hasSessionListeners() const { return !sessionListeners_.empty(); }

 private:
  class Monitor;
  template <typename Handler>
  class Subscription;
  struct MonitorState {
    InputMonitorHandlers handlers;
    bool enabled = true;
  };
  using Delivery = InputMonitorHandlers::Delivery;

  // The handler of monitor `id` when it is enabled and delivers as `delivery`.
  std::function<void(const UserInput&)> handlerOf(std::uint64_t id, Delivery delivery);
  std::vector<std::uint64_t> monitorIds();
  void deliverTo(const UserInput& input, Delivery delivery);
  void removeMonitor(std::uint64_t id);

  // Held while a kListener handler runs, so that stopping its monitor waits for it.
  std::recursive_mutex deliveryMutex_;
  // Guards `monitors_`, `queued_` and `next_`.
  std::mutex mutex_;
  std::map<std::uint64_t, MonitorState> monitors_;
  std::deque<UserInput> queued_;
  std::function<void()> catchUp_;
  std::map<std::uint64_t, ActivationHandler> activationListeners_;
  std::map<std::uint64_t, SessionEventHandler> sessionListeners_;
  std::uint64_t next_ = 1;
};

}  // namespace orvanel::platform
