// The notice's drawing with cairo and Pango: a dark rounded card (a flat fill standing in
// for the HUD material, as no compositor blurs on this desktop), the title in the secondary
// and the body in the label colour of the dark appearance. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/draw/layer.h"
#include "app/presence/notice_body.h"

typedef struct _cairo cairo_t;

namespace orvanel::app::presence {

class Panel;

// The card's fill and its text colours.
inline constexpr draw::Color kNoticeFill{0.12, 0.12, 0.14, 0.82};
inline constexpr draw::Color kNoticeTitleColor{1, 1, 1, 0.55};
inline constexpr draw::Color kNoticeBodyColor{1, 1, 1, 0.85};

// Draws the notice into `cr`, whose user space is the window's content in points, origin
// at its top-left corner, y down.
void drawNotice(cairo_t* cr, const Panel& panel);

// The notice rendered at `scale` pixels per point; null when it cannot be drawn.
std::shared_ptr<draw::Image> renderNotice(const Panel& panel, double scale);

}  // namespace orvanel::app::presence
