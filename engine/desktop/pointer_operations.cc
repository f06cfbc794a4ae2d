// "coordinate_click", "double_click", "pointer_move", "mouse_button" and "right_click":
// mouse events posted into the desktop's input stream at desktop points.
#include <cmath>

#include "base/json_members.h"
#include "engine/desktop/capture_geometry.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/request_points.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

using platform::MouseEvent;
using platform::MouseEventKind;

// Largest difference in points, taken on each axis separately, at which pointerMove still counts
// the pointer as having landed where it was sent.
constexpr double kPointerTolerance = 2;

Json pointJson(const platform::Point& point) { return Json{{"x", point.x}, {"y", point.y}}; }

// A failure that may follow posted events says so, so that nobody replays it.
Json afterPostedEvents(Json reply, bool posted) {
  // With nothing posted the failure goes out unchanged and carries neither of these members.
  if (posted) {
    reply["commit_dispatched"] = true;
    reply["retry_safe"] = false;
  }
  return reply;
}

struct ButtonName {
  const char* name;
  int number;
};
// Matching is exact and case-sensitive, so "Left" finds no entry and mouseButton answers
// invalid_button.
constexpr ButtonName kButtons[] = {
    {"left", platform::kLeftButton}, {"right", platform::kRightButton}, {"center", platform::kCenterButton}};

}  // namespace

// Reads its point with requestPoint, so a numeric text such as "120" works here, while the other
// operations below use requestedPoint and take JSON numbers only. That is also why the bounds test
// stands on its own. Expected app, desktop, point and dry run are checked in that order, and
// nothing is posted until all are past.
Json coordinateClick(OperationContext& context, const Json& request) {
  if (std::optional<Json> refused = requireExpectedApp(context, request)) return *refused;
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const std::optional<platform::Point> point = requestPoint(request, "x", "y");
  if (!point || !desktopBounds(desktop).contains(*point)) {
    return failure("invalid_coordinates", "x and y must be finite coordinates on an active display");
  }
  if (jsonIsTrue(request, "dry_run")) {
    return ok(Json{{"operation", "coordinate_click"},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"point", pointJson(*point)}});
  }
  const std::optional<MouseEvent> down =
      desktop.createMouseEvent(MouseEventKind::kDown, platform::kLeftButton, *point);
  // Both halves are made before either is posted. If the release cannot be made, the reply is a
  // plain failure and no press is left in the stream without its release.
  const std::optional<MouseEvent> up =
      down ? desktop.createMouseEvent(MouseEventKind::kUp, platform::kLeftButton, *point)
           : std::nullopt;
  if (!down || !up) return failure("event_creation_failed", "mouse click event creation failed");
  desktop.postMouseEvent(*down);
  desktop.postMouseEvent(*up);
  return ok(Json{{"operation", "coordinate_click"},
                 {"status", "dispatched_unverified"},
                 {"point", pointJson(*point)},
                 {"exactly_once", true},
                 {"verified", false}});
}

Json doubleClick(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const std::optional<platform::Point> point = requestedPoint(desktop, request);
  if (!point) {
    return failure("invalid_coordinates",
                   "double-click coordinates must be finite and on the desktop");
  }
  if (jsonIsTrue(request, "dry_run"))
    return ok(Json{{"operation", "double_click"}, {"status", "planned"}, {"dry_run", true}});
  bool posted = false;
  const MouseEventKind order[] = {MouseEventKind::kDown, MouseEventKind::kUp, MouseEventKind::kDown,
                                  MouseEventKind::kUp};
  // Read with the same index as `order`. The count belongs to the click, not to the event: the
  // first press and release carry 1, the second pair carries 2, which marks it as the continuation
  // of a double click and not another single one.
  const std::int64_t states[] = {1, 1, 2, 2};
  // Each event is posted right after its creation; a failed creation leaves the earlier
  // ones posted.
  for (int i = 0; i < 4; ++i) {
    std::optional<MouseEvent> event =
        desktop.createMouseEvent(order[i], platform::kLeftButton, *point);
    // A failure at i = 0 stays plain, since `posted` is still false. A failure at i = 2 comes
    // after a whole single click has gone out, so the reply carries commit_dispatched true and
    // retry_safe false.
    if (!event) {
      return afterPostedEvents(
          failure("double_click_failed", "the double-click transaction was incomplete"), posted);
    }
    event->clickState = states[i];
    desktop.postMouseEvent(*event);
    posted = true;
  }
  return ok(Json{{"operation", "double_click"},
                 {"status", "dispatched_unverified"},
                 {"verified", false},
                 {"exactly_once", true}});
}

// Posts one move and then reads the pointer back, which lets it report verified true. A pointer
// found elsewhere is still an ok reply; the status and the verified member tell the difference.
Json pointerMove(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const std::optional<platform::Point> point = requestedPoint(desktop, request);
  if (!point) {
    return failure("invalid_coordinates", "pointer coordinates must be finite and on the desktop");
  }
  if (jsonIsTrue(request, "dry_run"))
    return ok(Json{{"operation", "pointer_move"}, {"status", "planned"}, {"dry_run", true}});
  const std::optional<MouseEvent> moved =
      desktop.createMouseEvent(MouseEventKind::kMoved, platform::kLeftButton, *point);
  if (!moved) {
    return failure("pointer_move_failed", "XTest could not make a pointer-move event");
  }
  desktop.postMouseEvent(*moved);
  const std::optional<platform::Point> landed = desktop.pointerLocation();
  // Sent to x = 100.6 and found at 100, the difference of 0.6 passes; found at 103, it is 2.4 and
  // fails. Both axes must pass, and an unreadable location counts as unverified.
  const bool verified = landed && std::fabs(landed->x - point->x) <= kPointerTolerance &&
                        std::fabs(landed->y - point->y) <= kPointerTolerance;
  // The x and y of the reply repeat the requested point, not the place where the pointer landed.
  return ok(Json{{"operation", "pointer_move"},
                 {"status", verified ? "verified" : "dispatched_unverified"},
                 {"verified", verified},
                 {"x", point->x},
                 {"y", point->y},
                 {"exactly_once", true}});
}

// One body serves three actions: "down" runs the press block, "up" the release block, and "click"
// both in that order. Button and action are checked before the dry run, so a dry run reports a
// wrong name too.
Json mouseButton(OperationContext& context, const Json& request) {
  const std::string action = jsonString(request, "action").value_or("click");
  const std::string button = jsonString(request, "button").value_or("left");
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  std::optional<platform::Point> point = requestedPoint(desktop, request);
  if (!point) point = desktop.pointerLocation();
  if (!point) return failure("pointer_unavailable", "current pointer location is unavailable");
  const ButtonName* chosen = nullptr;
  for (const ButtonName& candidate : kButtons) {
    if (button == candidate.name) chosen = &candidate;
  }
  if (chosen == nullptr) return failure("invalid_button", "button must be left, right, or center");
  if (action != "down" && action != "up" && action != "click")
    return failure("invalid_mouse_action", "mouse action must be down, up, or click");
  if (jsonIsTrue(request, "dry_run"))
    return ok(Json{{"operation", "mouse_button"}, {"status", "planned"}, {"dry_run", true}});
  bool pressed = false;
  if (action != "up") {
    const std::optional<MouseEvent> down =
        desktop.createMouseEvent(MouseEventKind::kDown, chosen->number, *point);
    // Nothing has been posted at this stage, so the failure needs no retry warning.
    if (!down) return failure("mouse_down_failed", "XTest could not post the button press");
    desktop.postMouseEvent(*down);
    pressed = true;
  }
  if (action != "down") {
    const std::optional<MouseEvent> up =
        desktop.createMouseEvent(MouseEventKind::kUp, chosen->number, *point);
    // For "click" the press is already out and `pressed` is true, so the reply warns against a
    // retry, which would press again. For "up" it is false and the failure stays plain.
    if (!up) {
      return afterPostedEvents(
          failure("mouse_release_failed",
                  "mouse down may have committed and release failed; do not retry"),
          pressed);
    }
    desktop.postMouseEvent(*up);
  }
  return ok(Json{{"operation", "mouse_button"},
                 {"status", "dispatched_unverified"},
                 {"verified", false},
                 {"button", button},
                 {"action", action},
                 {"exactly_once", true}});
}

Json rightClick(OperationContext& context, const Json& request) {
  // The request is const, so the two fixed members go into a copy, where they replace any the
  // caller sent. A request that is not an object becomes an empty one, because assigning by key
  // needs an object.
  Json copy = request.is_object() ? request : Json::object();
  copy["button"] = "right";
  copy["action"] = "click";
  Json reply = mouseButton(context, copy);
  // Overwrites the name mouseButton wrote, and is set on failures and dry runs as well.
  reply["operation"] = "right_click";
  return reply;
}

}  // namespace orvanel::engine
