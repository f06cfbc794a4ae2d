// X11SessionMonitor: the session's lock state and sleep on a real X11 desktop. The lock
// state is logind's LockedHint of this process's session, system sleep and wake come from
// logind's PrepareForSleep, both over the system bus; display sleep is the X server's DPMS
// power level. Signals are taken in only by takeIn(), on the thread that pumps the desktop.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/session_events.h"

namespace orvanel::platform::x11 {

class X11SessionMonitor final {
 public:
  // Joins what answers: the system bus and logind's session of this process (logind's
  // "auto" session, else the session of this process id), and the display's DPMS
  // extension. Never fails; a part that does not answer reports nothing.
  static std::unique_ptr<X11SessionMonitor> open(const std::string& displayName);
  ~X11SessionMonitor();
  X11SessionMonitor(const X11SessionMonitor&) = delete;
  X11SessionMonitor& operator=(const X11SessionMonitor&) = delete;

  // LockedHint as logind says it now; the last value heard when logind does not answer,
  // false when it never did.
  bool locked();
  // Hands every change that has arrived to `out`, in order: lock and unlock (only when
  // LockedHint changed), PrepareForSleep, and a change of the DPMS level between on and any
  // other level (looked at no more than every quarter second).
  void takeIn(std::vector<SessionEvent>& out);

  // Whether logind's session was found; whether the display has DPMS.
  bool joinedLogind() const;
  bool hasDpms() const;

 private:
  struct State;
  explicit X11SessionMonitor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvanel::platform::x11
