#include "platform/desktop/window_capture_area.h"

#include <algorithm>
#include <cmath>

namespace orvanel::platform {

std::optional<Rect> windowBoundsRect(const Json& bounds) {
  if (!bounds.is_object()) return std::nullopt;
  double values[4] = {};
  const char* const keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    const auto it = bounds.find(keys[i]);
    if (it == bounds.end() || !it->is_number()) return std::nullopt;
    values[i] = it->get<double>();
    if (!std::isfinite(values[i]) || std::fabs(values[i]) > 1'000'000) return std::nullopt;
  }
  if (values[2] < 0 || values[3] < 0) return std::nullopt;
  return Rect{values[0], values[1], values[2], values[3]};
}

std::optional<Rect> windowCaptureArea(const Json& bounds) {
  const std::optional<Rect> exact = windowBoundsRect(bounds);
  if (!exact) return std::nullopt;
  return Rect{std::round(exact->x), std::round(exact->y), std::max(1.0, std::round(exact->width)),
              std::max(1.0, std::round(exact->height))};
}

}  // namespace orvanel::platform
