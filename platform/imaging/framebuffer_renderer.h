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

// Releases what drawn texts leave in cairo's and fontconfig's process-wide caches (the font
// map, font faces, the font configuration), which a leak check at exit would otherwise
// report; does nothing when no text has been drawn since the last release. Only a process
// whose one user of cairo and fontconfig is this renderer may call it, after its last
// drawing, with no thread drawing: a toolkit (GTK, pango) keeps fonts in those caches for
// its whole life, and cairo aborts when its caches are reset under fonts still held.
void releaseTextCaches();

}  // namespace orvanel::platform
