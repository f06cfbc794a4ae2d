// The right-key gestures' state machine, on the events' own times (milliseconds, modulo 2³²),
// so a busy loop never changes what counts as a tap, a double tap or a key bounce.
#include "app/presence/right_command_tap.h"

#include <cmath>
#include <utility>

namespace orvanel::app::presence {
namespace {

using platform::input::kRightCommandKeyCode;
using platform::input::kRightOptionKeyCode;
using platform::input::millisecondsBetween;

// The watched keys as a Linux keyboard labels them.
const char* watchedKeyName(std::int64_t key) { return key == kRightOptionKeyCode ? "Right Alt" : "Right Ctrl"; }

double pointDistance(const ports::Point& a, const ports::Point& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

// self_ holds a heap cell with this pointer. Loop tasks and input handlers keep weak references to
// the cell, so once the object is destroyed lock() fails and they do nothing. seams.loop is
// dereferenced here and must not be null.
RightCommandTap::RightCommandTap(Seams seams)
    : loop_(*seams.loop),
      trace_(std::move(seams.trace)),
      accessibilityTrusted_(std::move(seams.accessibilityTrusted)),
      listener_(std::move(seams.listener)),
      localMonitor_(seams.localMonitor),
      self_(std::make_shared<RightCommandTap*>(this)) {}

RightCommandTap::~RightCommandTap() {
  if (retry_ != 0) loop_.cancel(retry_);
}

void RightCommandTap::start(bool /*prompt*/) {
  const bool trusted = accessibilityTrusted_ && accessibilityTrusted_();
  if (trace_) trace_(std::string("accessibility trusted ") + (trusted ? "true" : "false"));
  if (localMonitor_ != nullptr && !localInstalled_) {
    localMonitor_->install(eventHandler(true));
    localInstalled_ = true;
  }
  // A second start() while the timer runs adds no second timer: retry_ stays non-zero until the
  // listener is installed.
  if (install() || retry_ != 0) return;
  const std::weak_ptr<RightCommandTap*> weak = self_;
  retry_ = loop_.runEvery(seconds(kInstallRetrySeconds), [weak] {
    const auto self = weak.lock();
    if (!self) return;
    RightCommandTap& tap = **self;
    // install() says "installed" once it is.
    if (!tap.install()) return;
    tap.loop_.cancel(tap.retry_);
    tap.retry_ = 0;
  });
}

bool RightCommandTap::install() {
  if (listener_ == nullptr) return false;
  if (listener_->installed()) return true;
  if (!listener_->install(eventHandler(false))) {
    // Said once: the retries of an app that never gets a display would fill the log. No
    // permission exists to be granted here: the reason is the listener's own.
    if (trace_ && !reportedUnavailable_) {
      const std::string reason = listener_->unavailableReason();
      trace_("Right Ctrl tap unavailable: " + (reason.empty() ? std::string("the input cannot be listened to") : reason));
    }
    reportedUnavailable_ = true;
    return false;
  }
  if (trace_) trace_("Right Ctrl tap installed");
  return true;
}

// Builds the handler for both sources. The local one asks installed() at each event, so it falls
// silent as soon as the global listener works and one event is not counted twice.
platform::input::InputHandler RightCommandTap::eventHandler(bool onlyWithoutListener) {
  const std::weak_ptr<RightCommandTap*> weak = self_;
  return [weak, onlyWithoutListener](const InputEvent& event) {
    const auto self = weak.lock();
    if (!self) return;
    RightCommandTap& tap = **self;
    // The app's own windows count only while the global listener is not there to hear them.
    if (onlyWithoutListener && tap.listener_ != nullptr && tap.listener_->installed()) return;
    tap.handle(event.type, event);
  };
}

void RightCommandTap::handle(InputEventType type, const InputEvent& event) {
  switch (type) {
    case InputEventType::kTapDisabledByTimeout:
    case InputEventType::kTapDisabledByUserInput:
      // The listener delivers again by itself; only the stroke it interrupted is lost.
      cancelDrawing();
      return;
    case InputEventType::kLeftMouseDown:
      lastCommandTap_.reset();
      // A click with right Command held may begin a stroke, so its place is kept as the anchor and
      // the key's release will not count as a tap. With right Option held, or after a spoiled
      // press, the click just spoils the press.
      if (downAt_ && downKey_ == kRightCommandKeyCode && !spoiled_) {
        mouseUsed_ = true;
        anchor_ = event.location;
      } else if (downAt_) {
        spoiled_ = true;
      }
      return;
    case InputEventType::kLeftMouseUp:
      if (isDrawing()) finishDrawing();
      return;
    case InputEventType::kLeftMouseDragged:
      drag(event);
      return;
    case InputEventType::kFlagsChanged:
      flagsChanged(event);
      return;
    case InputEventType::kKeyDown:
    case InputEventType::kRightMouseDown:
    case InputEventType::kOtherMouseDown:
    case InputEventType::kScrollWheel:
      interrupt();
      return;
  }
}

void RightCommandTap::interrupt() {
  if (isDrawing()) cancelDrawing();
  if (downAt_) spoiled_ = true;
  lastCommandTap_.reset();
}

void RightCommandTap::drag(const InputEvent& event) {
  lastCommandTap_.reset();
  // Asked again at each drag, so a stroke is cancelled as soon as Command is no longer flagged, a
  // spoiling modifier joins or drawingAllowed says no. An unset drawingAllowed permits drawing.
  const bool allowed = downAt_ && downKey_ == kRightCommandKeyCode && !spoiled_ &&
                       (!drawingAllowed || drawingAllowed()) &&
                       (event.flags & platform::kEventFlagCommand) != 0 &&
                       (event.flags & kCommandSpoilers) == 0;
  if (!allowed) {
    if (isDrawing()) cancelDrawing();
    return;
  }
  mouseUsed_ = true;
  const ports::Point point = event.location;
  if (stroke_.empty()) {
    // With the anchor at (100, 100), a drag to (102, 102) is 2.83 away and draws nothing yet;
    // (103, 100) reaches 3 and starts a stroke whose first point is the anchor, not the current
    // place.
    if (anchor_ && pointDistance(*anchor_, point) < kStartDistance) return;
    stroke_ = {anchor_.value_or(point)};
    if (onDrawStart) onDrawStart();
  }
  // onDrawStart runs inline and may have called cancelDrawing(), so back() needs the check for an
  // empty stroke.
  if (!stroke_.empty() && pointDistance(stroke_.back(), point) >= kPointSpacing)
    stroke_.push_back(point);
  if (onDraw) onDraw(stroke_);
}

// The key code says which modifier changed and its flag whether it is now down, so a watched key
// without its flag is a release. Another modifier interrupts whatever is under way.
void RightCommandTap::flagsChanged(const InputEvent& event) {
  const std::int64_t key = event.keyCode;
  const platform::EventFlags flags = event.flags;
  if (isDrawing() && key != kRightCommandKeyCode) cancelDrawing();
  if (key == kRightCommandKeyCode && (flags & platform::kEventFlagCommand) != 0) {
    press(key, flags, kCommandSpoilers, event.timeMs);
  } else if (key == kRightOptionKeyCode && (flags & platform::kEventFlagOption) != 0) {
    press(key, flags, kOptionSpoilers, event.timeMs);
  } else if (key != kRightCommandKeyCode && key != kRightOptionKeyCode) {
    interrupt();
  } else {
    release(key, event.timeMs);
  }
}

void RightCommandTap::press(std::int64_t key, platform::EventFlags flags,
                            platform::EventFlags spoilers, std::uint32_t now) {
  // Only the key just released can bounce: the other watched key pressed right after it is
  // a press of its own.
  if (lastRelease_ && key == lastReleasedKey_ &&
      millisecondsBetween(*lastRelease_, now) < kEchoWindowMs) {
    // Released at 1000 and pressed at 1060 is a bounce; pressed at 1080 is a new press. downAt_
    // stays untouched, and the flag makes release() swallow the matching release.
    echoPress_ = true;
    return;
  }
  downAt_ = now;
  downKey_ = key;
  spoiled_ = (flags & spoilers) != 0;
  mouseUsed_ = false;
  anchor_.reset();
  stroke_.clear();
}

void RightCommandTap::release(std::int64_t key, std::uint32_t now) {
  if (echoPress_) {
    echoPress_ = false;
    // The bounce's own release restarts the window, so a series of quick bounces is ignored as a
    // whole.
    lastRelease_ = now;
    lastReleasedKey_ = key;
    if (trace_) trace_(std::string(watchedKeyName(key)) + " duplicate press ignored");
    return;
  }
  if (key == kRightCommandKeyCode && isDrawing()) {
    lastRelease_ = now;
    lastReleasedKey_ = key;
    finishDrawing();
    return;
  }
  // Drops a release whose press was discarded by cancelDrawing() or replaced by a press of the
  // other watched key.
  if (!downAt_ || downKey_ != key) return;
  const std::uint32_t pressedAt = *downAt_;
  downAt_.reset();
  lastRelease_ = now;
  lastReleasedKey_ = key;
  if (spoiled_ || mouseUsed_) return;
  if (millisecondsBetween(pressedAt, now) >= kTapLimitMs) return;  // a hold, not a tap
  if (key == kRightOptionKeyCode) {
    lastCommandTap_.reset();
    postTap([](RightCommandTap& tap) {
      if (tap.onTeachTap) tap.onTeachTap();
    });
    return;
  }
  // Measured from release to release: 1000 and then 1350 is still a double tap, 1351 a new single
  // one. Clearing the first tap makes a third quick tap count as single again.
  if (lastCommandTap_ && millisecondsBetween(*lastCommandTap_, now) <= kDoubleTapWindowMs) {
    lastCommandTap_.reset();
    postTap([](RightCommandTap& tap) {
      // Without an undo, a second toggle puts back what the first tap toggled.
      if (tap.onUndoTap) {
        tap.onUndoTap();
      } else if (tap.onTap) {
        tap.onTap();
      }
      if (tap.onDoubleTap) tap.onDoubleTap();
    });
    return;
  }
  // The single tap is reported at once rather than after the double-tap window, so a second tap
  // has something to take back.
  lastCommandTap_ = now;
  postTap([](RightCommandTap& tap) {
    if (tap.onTap) tap.onTap();
  });
}

// Runs the report from the loop, not inside the state machine. The report looks up its callback
// when it runs, so one replaced in between takes effect.
void RightCommandTap::postTap(std::function<void(RightCommandTap&)> report) {
  const std::weak_ptr<RightCommandTap*> weak = self_;
  loop_.post([weak, report = std::move(report)] {
    if (const auto self = weak.lock()) report(**self);
  });
}

// Also forgets the held press, so its release reports no tap and further drags draw nothing until
// the key is pressed anew. State is cleared before the callback, which therefore sees isDrawing()
// false; without a stroke no callback is made.
void RightCommandTap::cancelDrawing() {
  const bool existed = isDrawing();
  stroke_.clear();
  anchor_.reset();
  downAt_.reset();
  spoiled_ = true;
  lastCommandTap_.reset();
  if (existed && onDrawCancelled) onDrawCancelled();
}

void RightCommandTap::finishDrawing() {
  std::vector<ports::Point> points = std::move(stroke_);
  // A moved-from vector has no guaranteed contents, and isDrawing() reads this one.
  stroke_.clear();
  anchor_.reset();
  downAt_.reset();
  spoiled_ = true;
  lastCommandTap_.reset();
  if (!points.empty() && onDrawEnd) onDrawEnd(points);
}

}  // namespace orvanel::app::presence
