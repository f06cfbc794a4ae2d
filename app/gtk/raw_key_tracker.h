// RawKeyTracker: turns the raw key events of the whole X display, in arrival order, into the
// key-downs the global Escape monitor hands the delegate. It keeps which keys are down, so a
// press of a key already held counts as a repeat, and which of the four modifier keys (Shift,
// Control, Alt, Super) are held. Asking the server for its modifier state later would race
// with quick sequences such as shift+Escape; the raw events do not.
#pragma once

#include <map>
#include <set>

#include "app/ports/neighbours.h"

namespace orvanel::app::gtk {

// What a key is, as far as the Escape monitor cares.
enum class RawKeyRole { kOther, kEscape, kModifier };

class RawKeyTracker {
 public:
  // A raw press; `flaggedRepeat` is the server's auto-repeat flag. Returns the key-down as
  // the monitor's handler sees it (window none: the press went to whichever program has the
  // focus).
  ports::KeyPress press(int keycode, RawKeyRole role, bool flaggedRepeat);
  void release(int keycode);
  bool anyModifier() const { return !modifiersDown_.empty(); }

 private:
  std::set<int> keysDown_;
  std::set<int> modifiersDown_;
};

}  // namespace orvanel::app::gtk
