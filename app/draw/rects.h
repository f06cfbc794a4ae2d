// Small rectangle arithmetic for the on-screen models, in the app's screen coordinates
// (points, y growing upwards).
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/geometry/geometry.h"

namespace orvanel::app::draw {

inline double minX(const platform::Rect& r) { return std::min(r.x, r.x + r.width); }
inline double maxX(const platform::Rect& r) { return std::max(r.x, r.x + r.width); }
inline double minY(const platform::Rect& r) { return std::min(r.y, r.y + r.height); }
inline double maxY(const platform::Rect& r) { return std::max(r.y, r.y + r.height); }
inline double midX(const platform::Rect& r) { return r.x + r.width / 2; }
inline double midY(const platform::Rect& r) { return r.y + r.height / 2; }

inline bool sameRect(const platform::Rect& a, const platform::Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline bool isZeroRect(const platform::Rect& r) { return r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0; }

// Whether `p` lies in `r`, the right and top edges excluded (a rectangle's own test).
inline bool rectContains(const platform::Rect& r, platform::Point p) {
  return r.width > 0 && r.height > 0 && p.x >= minX(r) && p.x < maxX(r) && p.y >= minY(r) && p.y < maxY(r);
}

// The pointer-in-rectangle test in screen coordinates whose y grows upwards: x in
// [minX, maxX) and y in (minY, maxY], so the top edge belongs to the screen.
inline bool mouseInRect(platform::Point p, const platform::Rect& r) {
  return p.x >= minX(r) && p.x < maxX(r) && p.y > minY(r) && p.y <= maxY(r);
}

}  // namespace orvanel::app::draw
