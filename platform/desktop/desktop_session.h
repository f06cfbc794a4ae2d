// DesktopSession: the state of the user's session: the screen lock, and lock, display sleep
// and system sleep as they happen. One facet of Desktop (desktop.h).
#pragma once

#include <memory>
#include <utility>

#include "platform/desktop/desktop_facets.h"
#include "platform/desktop/input_monitor.h"
#include "platform/desktop/session_events.h"

namespace orvanel::platform {

class DesktopSession {
 public:
  virtual ~DesktopSession() = default;

  // Whether the screen is locked now (false when the backend cannot tell).
  virtual bool screenLocked() = 0;
  // Every lock, unlock, display sleep and wake, and system sleep and wake, from
  // Desktop::pump(). The registration never fails; a backend that cannot tell simply never
  // calls the handler.
  virtual std::unique_ptr<DesktopSubscription> observeSessionEvents(SessionEventHandler handler) = 0;
};

// This facet of DesktopWrapper (desktop_wrapper.h): every call goes to the desktop the
// wrapper routes the facet to (the inner one unless it says otherwise).
template <typename Base>
class SessionForwarder : public Base {
 public:
  using Base::Base;

  bool screenLocked() override {
    const auto call = this->enterCall(DesktopFacet::kSession);
    return call.desktop().screenLocked();
  }
  std::unique_ptr<DesktopSubscription> observeSessionEvents(SessionEventHandler handler) override {
    const auto call = this->enterCall(DesktopFacet::kSession);
    return call.desktop().observeSessionEvents(std::move(handler));
  }
};

// This facet of NoDesktop (no_desktop.h): the screen reads unlocked and no session event
// comes.
template <typename Base>
class NoSession : public Base {
 public:
  using Base::Base;

  bool screenLocked() override { return false; }
  std::unique_ptr<DesktopSubscription> observeSessionEvents(SessionEventHandler) override {
    return std::make_unique<DesktopSubscription>();
  }
};

}  // namespace orvanel::platform
