// The rectangle of a window-list entry's bounds, and the one a window capture takes from it.
#pragma once

#include <optional>

#include "base/json.h"
#include "platform/geometry/geometry.h"

namespace orvanel::platform {

// The bounds dictionary's "X", "Y", "Width" and "Height" as they are; nothing when one of
// them is missing, not a finite number, beyond a million points, or the size is negative.
std::optional<Rect> windowBoundsRect(const Json& bounds);

// windowBoundsRect rounded to whole points, the size at least 1 × 1.
std::optional<Rect> windowCaptureArea(const Json& bounds);

}  // namespace orvanel::platform
