// The one way the real-desktop tests wait: on a condition, bounded by the steady clock
// however long each check takes, so that a wait that fails ends with the test's own message
// well before the limit of the whole test.
#pragma once

#include <chrono>
#include <functional>

namespace orvanel::platform::x11 {

// Whether `holds` comes true within `boundMs` of the clock, calling `between` after each
// check that fails (a pump of the desktop, a pause). `holds` is checked once more at the
// bound, so a slow `between` never costs the last look.
inline bool within(int boundMs, const std::function<bool()>& holds,
                   const std::function<void()>& between) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (true) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    between();
  }
}

}  // namespace orvanel::platform::x11
