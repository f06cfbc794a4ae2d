// The pointing stroke's geometry.
#include "app/screen/pointing_geometry.h"

#include <algorithm>
#include <cmath>

namespace orvanel::app::screen::PointingGeometry {

// Computes the stroke's padded bounds, crops a rectangle to a display, flips points between the
// two vertical axes and prints rectangles. The functions share no state and work from their
// arguments alone, so they can be called in any order.
std::optional<Rect> bounds(const std::vector<Point>& points, double padding) {
  if (points.empty()) return std::nullopt;
  double minX = points[0].x, minY = points[0].y, maxX = points[0].x, maxY = points[0].y;
  for (const Point& point : points) {
    // Checked before the comparisons, because std::min and std::max would keep the old value and
    // silently pass over a NaN.
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    minX = std::min(minX, point.x);
    minY = std::min(minY, point.y);
    maxX = std::max(maxX, point.x);
    maxY = std::max(maxY, point.y);
  }
  // Points (10, 20) and (30, 50) with padding 12 give x -2, y 8, width 44, height 54.
  return Rect{minX - padding, minY - padding, maxX - minX + 2 * padding, maxY - minY + 2 * padding};
}

std::optional<Rect> localCrop(const Rect& rect, const Rect& display) {
  const double left = std::max(rect.x, display.x);
  const double top = std::max(rect.y, display.y);
  const double right = std::min(rect.x + rect.width, display.x + display.width);
  const double bottom = std::min(rect.y + rect.height, display.y + display.height);
  // Written so that a NaN anywhere gives nothing too.
  if (!(right - left > 0) || !(bottom - top > 0)) return std::nullopt;
  return Rect{left - display.x, top - display.y, right - left, bottom - top};
}

// The flip is its own inverse: with mainTop 1080, y 100 becomes 980, and 980 becomes 100 again.
Point cocoa(const Point& point, double mainTop) { return Point{point.x, mainTop - point.y}; }

std::string rectText(const Rect& rect) {
  // A rectangle of negative size still names its smallest corner.
  const double x = rect.width < 0 ? rect.x + rect.width : rect.x;
  // A y of 50 with height -30 prints as y=20, height=30.
  const double y = rect.height < 0 ? rect.y + rect.height : rect.y;
  const auto whole = [](double value) { return std::to_string(std::llround(value)); };
  return "x=" + whole(x) + ", y=" + whole(y) + ", width=" + whole(std::fabs(rect.width)) +
         ", height=" + whole(std::fabs(rect.height));
}

}  // namespace orvanel::app::screen::PointingGeometry
