// PointingGeometry: pure functions on the pointing stroke's points and rectangles. Stroke
// points and rectangles are global points (origin at the main display's top-left, y down);
// the overlay's frames use window coordinates (origin at the main display's bottom-left,
// y up). Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry/geometry.h"

namespace orvanel::app::screen {

using platform::Point;
using platform::Rect;

namespace PointingGeometry {

// The rectangle around the points grown by `padding` on every side; nothing for no points
// or when any coordinate is infinite or not a number.
std::optional<Rect> bounds(const std::vector<Point>& points, double padding = 12.0);

// The part of `rect` on `display`, in the display's own coordinates (origin at its
// origin); nothing when they do not overlap with a positive width and height.
std::optional<Rect> localCrop(const Rect& rect, const Rect& display);

// The point with the same x and y = mainTop - y.
Point cocoa(const Point& point, double mainTop);

// "x=X, y=Y, width=W, height=H", each rounded half away from zero.
std::string rectText(const Rect& rect);

}  // namespace PointingGeometry

}  // namespace orvanel::app::screen
