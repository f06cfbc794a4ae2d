// The global input events the app's gestures are recognized from: the event types, key codes
// and flag bits of the app's input vocabulary, whatever backend the events come from. A value
// carries its place in the main screen's coordinates (origin at its top left, y down) and the
// time the input happened, in milliseconds on the backend's own clock, compared modulo 2³².
#pragma once

#include <cstdint>

#include "platform/desktop/input_events.h"
#include "platform/geometry/geometry.h"

namespace orvanel::platform::input {

enum class InputEventType : std::int32_t {
  // The listener stopped delivering for a while (it answered too slowly, or the user's input
  // switched it off); no input is carried.
  kTapDisabledByTimeout = -2,
  kTapDisabledByUserInput = -1,
  kLeftMouseDown = 1,
  kLeftMouseUp = 2,
  kRightMouseDown = 3,
  kLeftMouseDragged = 6,
  kKeyDown = 10,
  kFlagsChanged = 12,
  kScrollWheel = 22,
  kOtherMouseDown = 25,
};

// Key codes of the modifier keys, as flags-changed events carry them.
inline constexpr std::int64_t kRightCommandKeyCode = 54;
inline constexpr std::int64_t kCommandKeyCode = 55;
inline constexpr std::int64_t kShiftKeyCode = 56;
inline constexpr std::int64_t kCapsLockKeyCode = 57;
inline constexpr std::int64_t kOptionKeyCode = 58;
inline constexpr std::int64_t kControlKeyCode = 59;
inline constexpr std::int64_t kRightShiftKeyCode = 60;
inline constexpr std::int64_t kRightOptionKeyCode = 61;
inline constexpr std::int64_t kRightControlKeyCode = 62;
inline constexpr std::int64_t kFnKeyCode = 63;

// The secondary Fn flag; the other flag bits are the desktop layer's kEventFlag… masks.
inline constexpr EventFlags kEventFlagSecondaryFn = 0x800000;

struct InputEvent {
  InputEventType type = InputEventType::kKeyDown;
  // kFlagsChanged: the modifier key that went down or up; kKeyDown: the key's code.
  std::int64_t keyCode = 0;
  // The modifier flags held once the event has happened.
  EventFlags flags = 0;
  Point location;
  std::uint32_t timeMs = 0;
};

// Milliseconds from `earlier` to `later`, modulo 2³² (a server clock wraps after 49 days).
inline std::uint32_t millisecondsBetween(std::uint32_t earlier, std::uint32_t later) {
  return later - earlier;
}

}  // namespace orvanel::platform::input
