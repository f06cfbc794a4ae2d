// The input calls of the X11 desktop: keys, buttons and wheels through XTest (x11_input.h),
// sent to a process only once its window holds the keyboard focus.
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_desktop_state.h"

#include <algorithm>

namespace orvanel::platform::x11 {

std::optional<KeyEvent> X11Desktop::createKeyEvent(bool keyDown, KeyCode keyCode, EventFlags flags,
                                                   std::u16string text) {
  if (!input_) return std::nullopt;
  if (text.empty() && !keySymbolForKeyCode(keyCode)) return std::nullopt;
  return KeyEvent{keyDown, keyCode, flags, std::move(text)};
}

void X11Desktop::postKeyEvent(const KeyEvent& event) {
  accessibility_->forgetReadAhead();
  if (!input_) return;
  // A key with text types its text (one grapheme cluster, code point by code point) when
  // it goes down; its release has nothing left to do.
  if (!event.text.empty()) {
    if (event.keyDown) (void)input_->type(event.text);
    // Printable text leaves the focus where it is and the burst goes on; a control
    // character (a tab, a return) may move it.
    const bool printable = std::none_of(event.text.begin(), event.text.end(),
                                        [](char16_t unit) { return unit < 0x20 || unit == 0x7f; });
    if (printable) {
      burst_->lastKeyAt = clock_.monotonicNow();
    } else {
      endFocusBurst();
    }
    return;
  }
  (void)input_->key(event.keyCode, event.flags, event.keyDown);
  endFocusBurst();
}

void X11Desktop::postKeyEventToProcess(ProcessId pid, const KeyEvent& event) {
  // X delivers keys to the focused window only: the process's window is made active first,
  // and nothing is sent when that did not happen. The release of a typed text sends
  // nothing, so it needs no focus.
  if (!input_) return;
  const bool sendsNothing = !event.keyDown && !event.text.empty();
  if (!sendsNothing && !focusProcess(pid)) return;
  postKeyEvent(event);
}

std::optional<MouseEvent> X11Desktop::createMouseEvent(MouseEventKind kind, int button, Point location) {
  if (!input_ || !xButtonFor(button)) return std::nullopt;
  const bool click = kind == MouseEventKind::kDown || kind == MouseEventKind::kUp;
  return MouseEvent{kind, button, location, click ? 1 : 0};
}

void X11Desktop::postMouseEvent(const MouseEvent& event) {
  accessibility_->forgetReadAhead();
  endFocusBurst();
  if (!input_) return;
  // The toolkit counts clicks itself, by its own double-click time and distance.
  const Point origin = mainOrigin();
  input_->move(event.location.x + origin.x, event.location.y + origin.y);
  if (event.kind == MouseEventKind::kDown || event.kind == MouseEventKind::kUp)
    (void)input_->button(event.button, event.kind == MouseEventKind::kDown);
}

std::optional<ScrollEvent> X11Desktop::createScrollEvent(std::vector<std::int32_t> wheels, EventFlags flags) {
  if (!input_ || wheels.empty() || wheels.size() > 3) return std::nullopt;
  return ScrollEvent{std::move(wheels), flags, std::nullopt};
}

void X11Desktop::postScrollEvent(const ScrollEvent& event) {
  accessibility_->forgetReadAhead();
  endFocusBurst();
  if (!input_) return;
  if (event.location) {
    const Point origin = mainOrigin();
    input_->move(event.location->x + origin.x, event.location->y + origin.y);
  }
  input_->scroll(event.wheels, event.flags);
}

std::optional<Point> X11Desktop::pointerLocation() {
  if (!input_) return std::nullopt;
  const std::optional<Point> root = input_->pointer();
  if (!root) return std::nullopt;
  const Point origin = mainOrigin();
  return Point{root->x - origin.x, root->y - origin.y};
}

}  // namespace orvanel::platform::x11
