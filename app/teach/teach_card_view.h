// The teaching card's cairo and Pango view: draws the card model, its checklist and its
// bar, and measures text in the same fonts (DejaVu Sans and DejaVu Sans Mono with fixed
// font options, so sizes do not depend on the machine's font configuration). Main thread
// only (Pango's default font map is not shared across threads).
#pragma once

#include <memory>
#include <string>

#include "app/teach/skill_list.h"
#include "app/teach/teach_card.h"

typedef struct _cairo cairo_t;

namespace orvanel::app {

class PangoTextMeasurer final : public TextMeasurer {
 public:
  double width(const std::string& text, const TextStyle& style) const override;
  double height(const std::string& text, const TextStyle& style, double width) const override;
};

// Draws the card into `cr`, whose user space is the card's content in points with the
// origin at its top-left corner and y down. `drawField` false leaves the Improve field's
// text to a toolkit entry placed over it; `drawLoaderContent` false draws only the loader's
// pill and leaves the loader to a view of its own placed at `teachCardLoaderFrame`.
void drawTeachCard(cairo_t* cr, const TeachCard& card, bool drawField = true, bool drawLoaderContent = true);

// The loader's own view within its pill, with the origin at the card's top-left corner, y down.
Rect teachCardLoaderFrame(const TeachCard& card);

// Draws the busy indicator in `view` (points, y down) at the loader's clock time: the
// pixels at their pulse's opacity, the text in the shimmer's band, the counter.
void drawPixelLoader(cairo_t* cr, const PixelLoader& loader, const Rect& view);

// The loader alone in a `width` × `height` point view at `scale` pixels per point; null
// when it cannot be drawn.
std::shared_ptr<draw::Image> renderPixelLoader(const PixelLoader& loader, double width, double height,
                                                   double scale);

// The Improve field's frame with the origin at the card's top-left corner, y down.
Rect teachCardFieldFrame(const TeachCard& card);

// Renders the card at one pixel per point into an RGBA PNG file; false when it cannot be
// drawn or written.
bool writeTeachCardPNG(const TeachCard& card, const std::string& path);

}  // namespace orvanel::app
