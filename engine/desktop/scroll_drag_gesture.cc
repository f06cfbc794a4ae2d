// "scroll", "drag" and "gesture": continuous pointer input made of scroll-wheel and mouse
// events posted into the desktop's input stream.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/json_members.h"
#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/capture_geometry.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/input_focus.h"
#include "engine/desktop/request_points.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

using platform::MouseEvent;
using platform::MouseEventKind;

// Largest size of either scroll delta and of a gesture amount; it also keeps the whole values made
// from them well inside 32 bits.
constexpr double kLargestWheelDelta = 10000;

Json pointPayload(const platform::Point& point) { return Json{{"x", point.x}, {"y", point.y}}; }

// A number as the request gave it: a whole double prints without a fraction.
Json numberPayload(double value) {
  // 250.0 becomes 250, while 2.5 stays a double. Below 9e15, which is under 2^53, a whole double
  // converts to an integer exactly.
  if (std::trunc(value) == value && std::fabs(value) < 9e15) return static_cast<std::int64_t>(value);
  return value;
}

}  // namespace

// "dy" must be present and readable, while "dx" falls back to 0, and at least one of them must
// differ from 0. A purely horizontal scroll therefore sends both, such as dx 40 and dy 0.
Json scroll(OperationContext& context, const Json& request) {
  if (std::optional<Json> refused = requireExpectedApp(context, request)) return *refused;
  const double dx = requestNumber(jsonMember(request, "dx")).value_or(0);
  const std::optional<double> dy = requestNumber(jsonMember(request, "dy"));
  if (!dy || !std::isfinite(dx) || !std::isfinite(*dy) || std::fabs(dx) > kLargestWheelDelta ||
      std::fabs(*dy) > kLargestWheelDelta || (dx == 0 && *dy == 0)) {
    return failure("invalid_scroll_delta",
                   "dx/dy must be finite, non-zero, and within 10000 pixels");
  }
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  // The point falls back in steps: the request, the pointer, the origin. The bounds test comes
  // after them, so whichever point was chosen must lie on the desktop.
  std::optional<platform::Point> point = requestPoint(request, "x", "y");
  if (!point) point = desktop.pointerLocation();
  if (!point) point = platform::Point{0, 0};
  if (!desktopBounds(desktop).contains(*point))
    return failure("invalid_coordinates", "scroll point must be on an active display");
  if (jsonIsTrue(request, "dry_run")) {
    return ok(Json{{"operation", "scroll"},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"point", pointPayload(*point)},
                   {"dx", numberPayload(dx)},
                   {"dy", numberPayload(*dy)}});
  }
  // The vertical delta goes first and the horizontal one second. Both are rounded to whole units
  // here, while the reply repeats the requested values: a dy of 2.6 is sent as 3 and reported as
  // 2.6.
  std::optional<platform::ScrollEvent> event = desktop.createScrollEvent(
      {static_cast<std::int32_t>(std::lround(*dy)), static_cast<std::int32_t>(std::lround(dx))}, 0);
  if (!event) return failure("event_creation_failed", "scroll event creation failed");
  // Set before posting; without a location the event would act at the pointer and not at the
  // chosen point.
  event->location = *point;
  desktop.postScrollEvent(*event);
  return ok(Json{{"operation", "scroll"},
                 {"status", "dispatched_unverified"},
                 {"point", pointPayload(*point)},
                 {"dx", numberPayload(dx)},
                 {"dy", numberPayload(*dy)},
                 {"exactly_once", true},
                 {"verified", false}});
}

// Presses at `from`, moves in a straight line and releases at `to`, sleeping between moves so that
// the call takes about duration_ms. All arguments are checked before the press goes out.
Json drag(OperationContext& context, const Json& request) {
  if (std::optional<Json> refused = requireExpectedApp(context, request)) return *refused;
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const std::optional<platform::Point> from = requestPoint(request, "from_x", "from_y");
  const std::optional<platform::Point> to = requestPoint(request, "to_x", "to_y");
  const DesktopRect bounds = desktopBounds(desktop);
  if (!from || !to || !bounds.contains(*from) || !bounds.contains(*to)) {
    return failure("invalid_coordinates",
                   "drag endpoints must be finite coordinates on active displays");
  }
  const double duration = requestNumber(jsonMember(request, "duration_ms")).value_or(250);
  if (!std::isfinite(duration) || duration < 0 || duration > 2000)
    return failure("invalid_duration", "duration_ms must be between 0 and 2000");
  if (jsonIsTrue(request, "dry_run")) {
    return ok(Json{{"operation", "drag"},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"from", pointPayload(*from)},
                   {"to", pointPayload(*to)},
                   {"duration_ms", numberPayload(duration)}});
  }
  // The release exists before the press is posted, so the button is never left down.
  const std::optional<MouseEvent> press =
      desktop.createMouseEvent(MouseEventKind::kDown, platform::kLeftButton, *from);
  const std::optional<MouseEvent> release =
      press ? desktop.createMouseEvent(MouseEventKind::kUp, platform::kLeftButton, *to)
            : std::nullopt;
  if (!press || !release) return failure("event_creation_failed", "drag event creation failed");
  desktop.postMouseEvent(*press);

  // One move for every 8 ms, held between 2 and 120. The default 250 gives 31.25, cut to 31; 10
  // gives 1, raised to 2; 2000 gives 250, lowered to 120.
  const std::int64_t steps =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(duration * 0.125), 2, 120);
  // Spreads the duration over the steps actually used: 250 ms over 31 steps is 8065 microseconds
  // each, and 2000 ms over 120 steps is 16667.
  const std::int64_t pauseUs = std::llround(duration * 1000 / static_cast<double>(steps));
  for (std::int64_t i = 1; i <= steps; ++i) {
    // The last step takes `to` itself, so rounding in the interpolation cannot leave the drag
    // short of its end.
    const platform::Point at =
        i == steps ? *to
                   : platform::Point{from->x + (to->x - from->x) * static_cast<double>(i) /
                                                   static_cast<double>(steps),
                                     from->y + (to->y - from->y) * static_cast<double>(i) /
                                                   static_cast<double>(steps)};
    const std::optional<MouseEvent> moved =
        desktop.createMouseEvent(MouseEventKind::kDragged, platform::kLeftButton, at);
    if (!moved) {
      // The button is already down, so the release made beforehand is posted before returning;
      // without it the button would stay pressed.
      desktop.postMouseEvent(*release);
      // The press and the release were posted: the drag happened in part.
      Json reply = failure("event_creation_failed", "drag movement event creation failed");
      reply["commit_dispatched"] = true;
      reply["retry_safe"] = false;
      return reply;
    }
    desktop.postMouseEvent(*moved);
    // A duration of 0 still sends its two moves, with no pause between them.
    if (duration > 0) desktop.clock().sleepFor(std::chrono::microseconds(pauseUs));
  }
  desktop.postMouseEvent(*release);
  return ok(Json{{"operation", "drag"},
                 {"status", "dispatched_unverified"},
                 {"from", pointPayload(*from)},
                 {"to", pointPayload(*to)},
                 {"duration_ms", numberPayload(duration)},
                 {"exactly_once", true},
                 {"verified", false}});
}

// Turns each supported kind into a single scroll event. The amount is checked before the kind, and
// the desktop is asked for only once the wheels are known.
Json advancedGesture(OperationContext& context, const Json& request) {
  const std::string kind = jsonString(request, "kind").value_or("");
  const Json* amountValue = jsonMember(request, "amount");
  const double amount =
      amountValue != nullptr && amountValue->is_number() ? amountValue->get<double>() : 100;
  if (!std::isfinite(amount) || std::fabs(amount) > kLargestWheelDelta)
    return failure("invalid_gesture", "gesture amount must be finite and within 10000");
  if (jsonIsTrue(request, "dry_run")) {
    return ok(
        Json{{"operation", "gesture"}, {"status", "planned"}, {"kind", kind}, {"dry_run", true}});
  }
  // Cuts toward zero, so 40.9 becomes 40 and -40.9 becomes -40. The range test above guarantees
  // that the cast fits.
  const auto whole = static_cast<std::int32_t>(std::trunc(amount));
  std::vector<std::int32_t> wheels;
  platform::EventFlags flags = 0;
  if (kind == "magnify") {
    // A single vertical wheel with control held. The sign of the amount is kept, so it decides the
    // direction.
    wheels = {whole};
    flags = platform::kEventFlagControl;
  } else if (kind == "swipe_left") {
    // The leading 0 leaves the vertical wheel still. The kind alone sets the direction: an amount
    // of -300 gives 300 here and -300 for "swipe_right".
    wheels = {0, std::abs(whole)};
  } else if (kind == "swipe_right") {
    wheels = {0, -std::abs(whole)};
  } else {
    return failure("gesture_profile_required",
                   "rotate and application-specific gestures require a local Orvanel profile");
  }
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  // Without a location of its own the event acts at the pointer.
  const std::optional<platform::ScrollEvent> event =
      access.desktop->createScrollEvent(std::move(wheels), flags);
  if (!event) return failure("gesture_failed", "XTest could not make the gesture event");
  access.desktop->postScrollEvent(*event);
  return ok(Json{{"operation", "gesture"},
                 {"status", "dispatched_unverified"},
                 {"verified", false},
                 {"kind", kind},
                 {"exactly_once", true}});
}

}  // namespace orvanel::engine
