// The one way the app's cairo views lay text out with Pango: a font family, weight and
// absolute size with the font options every view shares (no hinting, grey antialiasing), so
// a text measures and draws the same in the pill, the notice and the teaching card.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

namespace orvanel::app::draw {

// The families the views use.
inline constexpr char kSansFamily[] = "DejaVu Sans";
inline constexpr char kMonospaceFamily[] = "DejaVu Sans Mono";

// A new layout on `cr` holding `text` in `family` at `weight` and `size` points (absolute,
// in user units); width, wrapping and the rest are the caller's to set. The caller owns the
// layout (g_object_unref).
PangoLayout* newTextLayout(cairo_t* cr, const std::string& text, const char* family, PangoWeight weight,
                           double size);

}  // namespace orvanel::app::draw
