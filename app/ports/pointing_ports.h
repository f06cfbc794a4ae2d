// The ports of pointing: what the user circled, its capture and the stroke on screen.
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the shell fills; an unset callback is never called.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/ports/port_values.h"
#include "base/json.h"

namespace orvanel::app::ports {

// The stroke's bounding box grown by `padding`; none for no points.
std::optional<Rect> pointingBounds(const std::vector<Point>& points, double padding = 12.0);

// What the user circled: the stroke's rectangle and what the pointing-context component
// captured under it (the picture, the app, window and element), in its own form.
struct PointedSnapshot {
  Rect rect;
  Json context = Json::object();
};

class PointedContextPort {
 public:
  virtual ~PointedContextPort() = default;
  // Captures what lies under `rect` (global points, top-left origin); the completion runs
  // later on the loop. A new capture cancels the one in flight.
  virtual void capture(Rect rect, std::function<void(PointedSnapshot)> completion) = 0;
  // Abandons the capture in flight; its completion is not delivered.
  virtual void cancel() = 0;
};

class PointingOverlayPort {
 public:
  virtual ~PointingOverlayPort() = default;
  virtual void show(const std::vector<Point>& points) = 0;
  virtual void hide() = 0;
};

}  // namespace orvanel::app::ports
