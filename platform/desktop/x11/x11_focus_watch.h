// X11FocusWatch: tells, from the X server's own events, whether the keyboard focus may have
// moved since a moment the caller verified it. It lets a burst of input check the focus
// once, then again only when the server says something changed, instead of before every
// key.
//
// It owns one connection to the display. Any change of a root window property (the
// window manager's _NET_ACTIVE_WINDOW, its client lists) and any focus event on the window
// that held the focus when the watch was settled (the focus leaving it) counts as a possible
// move; a keyboard grab counts as one until it ends (a grab that came and went leaves the
// focus where it was).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct _XDisplay;

namespace orvanel::platform::x11 {

class X11FocusWatch final {
 public:
  // Nothing when the display does not answer.
  static std::unique_ptr<X11FocusWatch> open(const std::string& displayName);
  ~X11FocusWatch();
  X11FocusWatch(const X11FocusWatch&) = delete;
  X11FocusWatch& operator=(const X11FocusWatch&) = delete;

  // Starts watching the window that has the keyboard focus now. The caller verifies the
  // focus after this call: a move between the two shows up as a change.
  void settle();
  // True while nothing since settle() says the focus may have moved. With `sync` the server
  // is asked for every event it has made so far (one round trip); without, only the events
  // already received count.
  bool quiet(bool sync);
  // Whether another client holds the keyboard grabbed (a prompt, an open menu), so that keys
  // would reach its window whatever has the focus. X does not say who holds a grab: this
  // tries to take the keyboard for a moment, on the focus window (which is then told
  // nothing), and gives it back at once. It reads what the server has told meanwhile, so
  // the caller asks quiet() again after it: a focus found away from the watched window, or
  // a focus event that came in, ends the quiet as any move does.
  bool keyboardGrabbedElsewhere();

 private:
  struct State;
  explicit X11FocusWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvanel::platform::x11
