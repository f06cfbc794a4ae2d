// Watching the X server for anything that may move the keyboard focus.
#include "platform/desktop/x11/x11_focus_watch.h"
#include "platform/desktop/x11/x11_window_server.h"

#include <X11/Xlib.h>

namespace orvanel::platform::x11 {
namespace {

// The requests of a watch's own grab and ungrab (keyboardGrabbedElsewhere): 0 when none is
// to be told apart.
struct OwnGrab {
  unsigned long grab = 0;
  unsigned long ungrab = 0;
};

}  // namespace

struct X11FocusWatch::State {
  Display* display = nullptr;
  Window root = 0;
  Window watched = 0;  // the focus window settle() found; 0: none to watch
  bool moved = true;
  bool grabbed = false;  // a keyboard grab began and has not ended

  ~State() { closeOwnDisplay(display); }

  // Reads what has arrived; a root property change or a focus event of the watched window
  // marks a possible move. A grab's focus events (NotifyGrab out, NotifyUngrab back) mark
  // the keyboard taken while the grab lasts; one that ended took nothing from the window.
  // The focus events of the watch's own grab are not counted: the server made them while
  // it took that grab or its release (an event carries the number of the last request of
  // this connection the server had taken), and no other client can grab the keyboard
  // while the watch holds it. Other events (keyboard mapping notices) do not matter.
  void drain(OwnGrab own = {}) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == PropertyNotify && event.xproperty.window == root) moved = true;
      if ((event.type == FocusOut || event.type == FocusIn) && event.xfocus.window == watched) {
        const bool ours = (event.xfocus.mode == NotifyGrab && own.grab != 0 && event.xany.serial == own.grab) ||
                          (event.xfocus.mode == NotifyUngrab && own.ungrab != 0 && event.xany.serial == own.ungrab);
        if (ours) continue;
        if (event.type == FocusOut && event.xfocus.mode == NotifyGrab) {
          grabbed = true;
        } else if (event.type == FocusIn && event.xfocus.mode == NotifyUngrab) {
          grabbed = false;
        } else {
          moved = true;
        }
      }
    }
  }
};

std::unique_ptr<X11FocusWatch> X11FocusWatch::open(const std::string& displayName) {
  Display* display = openOwnDisplay(displayName);
  if (display == nullptr) return nullptr;
  auto state = std::make_unique<State>();
  state->display = display;
  state->root = DefaultRootWindow(display);
  XSelectInput(display, state->root, PropertyChangeMask);
  XSync(display, False);
  return std::unique_ptr<X11FocusWatch>(new X11FocusWatch(std::move(state)));
}

X11FocusWatch::X11FocusWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11FocusWatch::~X11FocusWatch() = default;

void X11FocusWatch::settle() {
  State& s = *state_;
  if (s.watched != 0) XSelectInput(s.display, s.watched, NoEventMask);
  s.watched = 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(s.display, &focus, &revert);
  // The focus may move between reading it and listening on its window: it is read again
  // once the listening has begun, and only a window that held it both times is watched.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // No focus window, or focus following the pointer: nothing to watch, never quiet.
    if (focus == None || focus == PointerRoot) break;
    XSelectInput(s.display, focus, FocusChangeMask);
    Window again = 0;
    XGetInputFocus(s.display, &again, &revert);
    if (again == focus) {
      s.watched = focus;
      break;
    }
    XSelectInput(s.display, focus, NoEventMask);
    focus = again;
  }
  XSync(s.display, False);
  // Events from before this moment describe the old state, which the caller now verifies.
  s.drain();
  s.moved = s.watched == 0;
  s.grabbed = false;
}

bool X11FocusWatch::quiet(bool sync) {
  State& s = *state_;
  if (sync) XSync(s.display, False);
  s.drain();
  return !s.moved && !s.grabbed;
}

bool X11FocusWatch::keyboardGrabbedElsewhere() {
  State& s = *state_;
  // The grab is asked for on the focus window itself: the server then has no focus to move
  // and tells the window nothing, so its toolkit does not see itself lose the focus.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(s.display, &focus, &revert);
  const Window on = focus == None || focus == PointerRoot ? s.root : focus;
  // The focus away from the watched window is a move, whether or not its events have come
  // in yet: keys would reach another window, grabbed or not.
  if (on != s.watched) s.moved = true;
  OwnGrab own;
  own.grab = NextRequest(s.display);
  const int answer = XGrabKeyboard(s.display, on, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (answer == GrabSuccess) {
    own.ungrab = NextRequest(s.display);
    XUngrabKeyboard(s.display, CurrentTime);
  } else {
    own.grab = 0;  // no event is this watch's own
  }
  XSync(s.display, False);
  // The server told the focus window of this grab too: those events are no move, and
  // leave a running watch quiet.
  s.drain(own);
  // Another client's grab answers AlreadyGrabbed, or GrabFrozen when it froze the keyboard.
  return answer == AlreadyGrabbed || answer == GrabFrozen;
}

}  // namespace orvanel::platform::x11
