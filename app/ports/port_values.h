// The values every port speaks in: screen places and chunks of audio.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/geometry/geometry.h"

namespace orvanel::app::ports {

// Screen places, in the desktop layer's global points.
using platform::Point;
using platform::Rect;

// One chunk of 24 kHz mono 16-bit PCM.
using Audio = std::vector<std::byte>;

}  // namespace orvanel::app::ports
