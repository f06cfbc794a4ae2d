// DesktopListeners: the input monitors, activation and session listeners that one desktop backend
// feeds. A backend owns one, hands out the handles it makes, and delivers what it sees;
// a handler may stop any monitor or end any registration, its own included, while it runs.
// Single-threaded: used only from the thread that pumps the desktop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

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

  // The input to every enabled monitor.
  void deliverInput(const UserInput& input);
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

  std::map<std::uint64_t, MonitorState> monitors_;
  std::map<std::uint64_t, ActivationHandler> activationListeners_;
  std::map<std::uint64_t, SessionEventHandler> sessionListeners_;
  std::uint64_t next_ = 1;
};

}  // namespace orvanel::platform
