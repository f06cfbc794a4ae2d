// Draws the simulated desktop's framebuffer: what a capture of the simulated screen shows.
#pragma once

#include <vector>

#include "base/json.h"
#include "platform/geometry/geometry.h"
#include "platform/image/rgba_image.h"

namespace orvanel::platform {

// The pixels of `area` (integral, global points, one pixel per point): the background
// colour over every display (`displays` are their bounds, the main display first), then
// `picture` (the framebuffer's PNG, when there is one) with its top-left corner at the main
// display's origin, then the "rects" and the "texts" of the framebuffer in order. Texts are
// set in DejaVu Sans at "size" pixels, "x" and "y" being the left end of the baseline.
// Everything is clipped to the displays; pixels outside every display are transparent black.
// The framebuffer must have passed scene validation.
RgbaImage renderFramebuffer(const Json& framebuffer, const std::vector<Rect>& displays,
                            const RgbaImage* picture, const Rect& area);

}  // namespace orvanel::platform
