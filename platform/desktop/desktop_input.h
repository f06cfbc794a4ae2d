// DesktopInput: synthesized keyboard, mouse and scroll events, the pointer's place, and the
// user's own input listened to. One facet of Desktop (desktop.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/desktop_accessibility.h"
#include "platform/desktop/desktop_facets.h"
#include "platform/desktop/input_events.h"
#include "platform/desktop/input_monitor.h"
#include "platform/desktop/process_id.h"
#include "platform/geometry/geometry.h"

namespace orvanel::platform {

class DesktopInput {
 public:
  virtual ~DesktopInput() = default;

  // Keyboard events. Creation may fail (nothing), and then nothing was posted. A posted
  // event aimed at a process reaches that process only, whatever is frontmost.
  virtual std::optional<KeyEvent> createKeyEvent(bool keyDown, KeyCode keyCode, EventFlags flags,
                                                 std::u16string text) = 0;
  virtual void postKeyEventToProcess(ProcessId pid, const KeyEvent& event) = 0;
  // Posts the event into the desktop's general input stream, as a keyboard would: it goes
  // to whichever application has the keyboard focus when it arrives.
  virtual void postKeyEvent(const KeyEvent& event) = 0;
  // Whether keys sent to the process now would reach another window than `window` (the
  // target's top-level window, an element of the process; an empty element: any window of
  // the process): nothing when they reach it (or the desktop cannot tell); otherwise a text
  // that says who holds the keyboard, naming the window where the desktop knows it (another
  // active window, a prompt that grabbed the keyboard). Callers that type for a target ask
  // before each batch of keys and send none while it answers.
  virtual std::optional<std::string> keyboardHeldElsewhere(ProcessId pid, const Element& window) = 0;

  // Mouse events of button 0, 1 or 2 at a global point. A created press or release has the
  // click state 1, a moved or dragged event 0. Creation may fail (nothing). Posting puts
  // the event into the desktop's input stream, as hardware would.
  virtual std::optional<MouseEvent> createMouseEvent(MouseEventKind kind, int button,
                                                     Point location) = 0;
  virtual void postMouseEvent(const MouseEvent& event) = 0;
  // Scroll-wheel events with one to three wheel values; creation may fail (nothing). Posting
  // puts the event into the desktop's input stream like the mouse events, at its location
  // or, without one, at the pointer.
  virtual std::optional<ScrollEvent> createScrollEvent(std::vector<std::int32_t> wheels,
                                                       EventFlags flags) = 0;
  virtual void postScrollEvent(const ScrollEvent& event) = 0;
  // Where the pointer is now, or nothing when that cannot be known.
  virtual std::optional<Point> pointerLocation() = 0;

  // The user's own input, listened to: a monitor whose handlers run from Desktop::pump(), or
  // nothing when input cannot be observed.
  virtual std::unique_ptr<InputMonitor> startInputMonitor(InputMonitorHandlers handlers) = 0;
};

// This facet of DesktopWrapper (desktop_wrapper.h): every call goes to the desktop the
// wrapper routes the facet to (the inner one unless it says otherwise).
template <typename Base>
class InputForwarder : public Base {
 public:
  using Base::Base;

  std::optional<KeyEvent> createKeyEvent(bool keyDown, KeyCode keyCode, EventFlags flags,
                                         std::u16string text) override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    return call.desktop().createKeyEvent(keyDown, keyCode, flags, text);
  }
  void postKeyEventToProcess(ProcessId pid, const KeyEvent& event) override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    call.desktop().postKeyEventToProcess(pid, event);
  }
  void postKeyEvent(const KeyEvent& event) override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    call.desktop().postKeyEvent(event);
  }
  std::optional<std::string> keyboardHeldElsewhere(ProcessId pid, const Element& window) override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    return call.desktop().keyboardHeldElsewhere(pid, window);
  }
  std::optional<MouseEvent> createMouseEvent(MouseEventKind kind, int button,
                                             Point location) override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    return call.desktop().createMouseEvent(kind, button, location);
  }
  void postMouseEvent(const MouseEvent& event) override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    call.desktop().postMouseEvent(event);
  }
  std::optional<ScrollEvent> createScrollEvent(std::vector<std::int32_t> wheels,
                                               EventFlags flags) override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    return call.desktop().createScrollEvent(wheels, flags);
  }
  void postScrollEvent(const ScrollEvent& event) override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    call.desktop().postScrollEvent(event);
  }
  std::optional<Point> pointerLocation() override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    return call.desktop().pointerLocation();
  }
  std::unique_ptr<InputMonitor> startInputMonitor(InputMonitorHandlers handlers) override {
    const auto call = this->enterCall(DesktopFacet::kInput);
    return call.desktop().startInputMonitor(std::move(handlers));
  }
};

// This facet of NoDesktop (no_desktop.h): no pointer location, no input event is created
// (so none is posted), and input cannot be observed.
template <typename Base>
class NoInput : public Base {
 public:
  using Base::Base;

  std::optional<KeyEvent> createKeyEvent(bool, KeyCode, EventFlags, std::u16string) override {
    return std::nullopt;
  }
  void postKeyEventToProcess(ProcessId, const KeyEvent&) override {}
  void postKeyEvent(const KeyEvent&) override {}
  std::optional<std::string> keyboardHeldElsewhere(ProcessId, const Element&) override {
    return std::nullopt;
  }
  std::optional<MouseEvent> createMouseEvent(MouseEventKind, int, Point) override {
    return std::nullopt;
  }
  void postMouseEvent(const MouseEvent&) override {}
  std::optional<ScrollEvent> createScrollEvent(std::vector<std::int32_t>, EventFlags) override {
    return std::nullopt;
  }
  void postScrollEvent(const ScrollEvent&) override {}
  std::optional<Point> pointerLocation() override { return std::nullopt; }
  std::unique_ptr<InputMonitor> startInputMonitor(InputMonitorHandlers) override {
    return nullptr;
  }
};

}  // namespace orvanel::platform
