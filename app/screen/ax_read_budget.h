// AXReadBudget: the deadline under which a thread's accessibility reads run. A caller wraps
// a run of reads in within(); each read first asks prepare() about its element, which
// refuses once the deadline has passed and otherwise lets the element's application take at
// most 0.15 s to answer. The deadline belongs to the calling thread, so readers on other
// threads keep their own; it is set and removed within one task, never across tasks.
#pragma once

#include <utility>

#include "base/clock.h"
#include "platform/desktop/desktop.h"

namespace orvanel::app::screen {

class AXReadBudget {
 public:
  // The longest any one read may wait, in seconds.
  static constexpr double kMessageCeiling = 0.15;

  // Sets the thread's deadline to `seconds` from now on `clock` (which must outlive the
  // call), runs `body`, then removes the deadline and returns the body's result. The
  // deadline is removed, not restored: after a nested within() the thread has none.
  template <typename Body>
  static decltype(auto) within(const Clock& clock, double seconds, Body&& body) {
    set(clock, seconds);
    struct Clear {
      ~Clear() { clear(); }
    } clearLater;
    return std::forward<Body>(body)();
  }

  // Whether to read `element` now. Without a deadline on this thread: true, and the
  // element is left alone. Past it: false. Otherwise the element's messaging time-out
  // becomes min(remaining, 0.15 s), and the answer is whether the desktop accepted that.
  static bool prepare(platform::Desktop& desktop, const platform::Element& element);

  // Seconds left before this thread's deadline (negative once passed); nothing without one.
  static std::optional<double> remaining();

  // Sets and removes the thread's deadline; within() is the usual way.
  static void set(const Clock& clock, double seconds);
  static void clear();
};

// Seconds of monotonic time on `clock`.
double uptimeSeconds(const Clock& clock);

}  // namespace orvanel::app::screen
