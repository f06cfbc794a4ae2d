// "window_move", "window_resize" and "window_tile": one application window's frame written
// through accessibility and read back, matching within one and a half points.
#include <cmath>
#include <initializer_list>

#include "base/json_members.h"
#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/input_focus.h"
#include "engine/desktop/request_points.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr double kFrameTolerance = 1.5;
constexpr double kSmallestWindowSide = 100;
constexpr double kLargestWindowSide = 20000;
constexpr Duration kTileWait = std::chrono::seconds(1);
constexpr Duration kTilePoll = std::chrono::milliseconds(15);

Json windowUnavailable() {
  return failure("window_unavailable",
                 "exactly one target application with a focused or main window is required");
}

// The frame as read, or the empty object.
Json framePayload(Desktop& desktop, const Element& window) {
  return axFrame(desktop, window).value_or(Json::object());
}

std::optional<double> frameNumber(const Json& frame, const char* key) {
  const Json* value = jsonMember(frame, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

bool frameWithin(const Json& observed, const platform::Rect& wanted, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const std::optional<double> seen = frameNumber(observed, key);
    const std::string_view name = key;
    const double target = name == "x" ? wanted.x
                          : name == "y" ? wanted.y
                          : name == "width" ? wanted.width
                                            : wanted.height;
    if (!seen || std::fabs(*seen - target) > kFrameTolerance) return false;
  }
  return true;
}

std::optional<std::string> appSelectorOf(const Json& request) { return jsonString(request, "app"); }

}  // namespace

Json rectPayload(const platform::Point& position, const platform::Size& size) {
  return Json{{"x", position.x}, {"y", position.y}, {"width", size.width}, {"height", size.height}};
}

Json windowGeometry(OperationContext& context, const Json& request, const std::string& mode) {
  const bool move = mode == "move";
  const std::string operation = move ? "window_move" : "window_resize";
  const DesktopAccess access = desktopWith(context, DesktopPermission::kAccessibility);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const char* firstKey = move ? "x" : "width";
  const char* secondKey = move ? "y" : "height";
  const std::optional<double> first = requestNumber(jsonMember(request, firstKey));
  const std::optional<double> second = requestNumber(jsonMember(request, secondKey));
  if (!first || !second || !std::isfinite(*first) || !std::isfinite(*second)) {
    return failure("invalid_window_geometry", move ? "window_move requires finite x and y values"
                                                   : "window_resize requires finite width and height values");
  }
  const std::optional<ApplicationWindow> found = applicationWindow(desktop, appSelectorOf(request));
  if (!found) return windowUnavailable();
  const Json before = framePayload(desktop, found->window);
  auto pick = [&](const char* key) {
    if (const std::optional<double> asked = requestNumber(jsonMember(request, key))) return *asked;
    return frameNumber(before, key).value_or(0);
  };
  const platform::Rect requested{pick("x"), pick("y"), pick("width"), pick("height")};
  const bool finite = std::isfinite(requested.x) && std::isfinite(requested.y) &&
                      std::isfinite(requested.width) && std::isfinite(requested.height);
  if (!finite || requested.width < kSmallestWindowSide || requested.width > kLargestWindowSide ||
      requested.height < kSmallestWindowSide || requested.height > kLargestWindowSide) {
    return failure("invalid_window_geometry",
                   "window coordinates must be finite and size must be between 100 and 20000");
  }
  const std::string appName = found->application.name.value_or("");
  const Json requestedPayload = rectPayload({requested.x, requested.y}, {requested.width, requested.height});
  if (jsonIsTrue(request, "dry_run")) {
    return ok(Json{{"operation", operation},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"app", appName},
                   {"before", before},
                   {"requested", requestedPayload}});
  }
  const platform::AXError written =
      move ? desktop.setAttributeValue(found->window, "AXPosition",
                                       platform::Point{requested.x, requested.y})
           : desktop.setAttributeValue(found->window, "AXSize",
                                       platform::Size{requested.width, requested.height});
  if (written != platform::kAXErrorSuccess)
    return failure("window_geometry_failed", "Accessibility rejected the requested window " + mode);
  const Json observed = framePayload(desktop, found->window);
  const bool verified =
      move ? frameWithin(observed, requested, {"x", "y"}) : frameWithin(observed, requested, {"width", "height"});
  return ok(Json{{"operation", operation},
                 {"status", verified ? "verified" : "dispatched_unverified"},
                 {"app", appName},
                 {"before", before},
                 {"observed", observed},
                 {"exactly_once", true},
                 {"verified", verified}});
}

Json windowMove(OperationContext& context, const Json& request) {
  return windowGeometry(context, request, "move");
}

Json windowResize(OperationContext& context, const Json& request) {
  return windowGeometry(context, request, "resize");
}

Json windowTile(OperationContext& context, const Json& request) {
  const std::optional<std::string> position = jsonString(request, "position");
  if (!position || (*position != "left" && *position != "right" && *position != "top" &&
                    *position != "bottom" && *position != "full")) {
    return failure("invalid_tile", "position must be left, right, top, bottom, or full");
  }
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  // Without a main display the plan is the zero rectangle.
  std::optional<platform::Rect> visible = desktop.mainDisplayWorkArea();
  if (!visible) visible = desktop.mainDisplayBounds();
  const platform::Rect area = visible.value_or(platform::Rect{});
  platform::Rect target = area;
  if (*position == "left" || *position == "right") target.width = area.width / 2;
  if (*position == "right") target.x = area.x + area.width / 2;
  if (*position == "top" || *position == "bottom") target.height = area.height / 2;
  if (*position == "bottom") target.y = area.y + area.height / 2;
  const Json targetPayload = rectPayload({target.x, target.y}, {target.width, target.height});
  if (jsonIsTrue(request, "dry_run")) {
    return ok(Json{{"operation", "window_tile"},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"position", *position},
                   {"target", targetPayload}});
  }
  if (std::optional<Json> missing = accessibilityMissing(desktop)) return *missing;
  if (!desktop.accessibilityTrusted()) return windowUnavailable();
  const std::optional<ApplicationWindow> found = applicationWindow(desktop, appSelectorOf(request));
  if (!found) return windowUnavailable();
  const Json before = framePayload(desktop, found->window);
  const Json refused =
      failure("window_geometry_failed", "Accessibility rejected the requested window tile");
  if (desktop.setAttributeValue(found->window, "AXPosition", platform::Point{target.x, target.y}) !=
      platform::kAXErrorSuccess) {
    return refused;
  }
  // A refused size leaves the window already moved.
  if (desktop.setAttributeValue(found->window, "AXSize",
                                platform::Size{target.width, target.height}) !=
      platform::kAXErrorSuccess) {
    return refused;
  }
  Clock& clock = desktop.clock();
  const MonotonicTime deadline = clock.monotonicNow() + kTileWait;
  Json observed;
  bool verified = false;
  while (true) {
    observed = framePayload(desktop, found->window);
    if (frameWithin(observed, target, {"x", "y", "width", "height"})) {
      verified = true;
      break;
    }
    if (clock.monotonicNow() > deadline) break;
    clock.sleepFor(kTilePoll);
  }
  return ok(Json{{"operation", "window_tile"},
                 {"status", verified ? "verified" : "dispatched_unverified"},
                 {"position", *position},
                 {"app", found->application.name.value_or("")},
                 {"before", before},
                 {"observed", observed},
                 {"exactly_once", true},
                 {"verified", verified}});
}

}  // namespace orvanel::engine
