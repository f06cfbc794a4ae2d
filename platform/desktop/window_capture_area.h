// The rectangle a window capture takes from a window-list entry's bounds.
#pragma once

#include <optional>

#include "base/json.h"
#include "platform/desktop/geometry.h"

namespace orvanel::platform {

// The bounds dictionary's "X", "Y", "Width" and "Height" rounded to whole points, the size
// at least 1 × 1; nothing when one of them is missing, not a finite number, beyond a
// million points, or the size is negative.
std::optional<Rect> windowCaptureArea(const Json& bounds);

}  // namespace orvanel::platform
