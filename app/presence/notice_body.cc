// Measuring the notice's body with Pango.
#include "app/presence/notice_body.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include "app/draw/text_layout.h"

namespace orvanel::app::presence {

// Builds the body's layout in one place for measuring and for drawing, so the line count that
// sizes the card comes from the same font and wrapping as the text drawn on it.
PangoLayout* noticeBodyLayout(cairo_t* cr, const std::string& body) {
  PangoLayout* layout =
      draw::newTextLayout(cr, body, draw::kSansFamily, PANGO_WEIGHT_MEDIUM, kNoticeBodySize);
  pango_layout_set_width(layout, static_cast<int>(kNoticeBodyWidth * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  return layout;
}

int noticeBodyLines(const std::string& body) {
  if (body.empty()) return 0;
  // Pango needs a cairo context to measure, but nothing is drawn, so one pixel is enough.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = noticeBodyLayout(cr, body);
  const int lines = pango_layout_get_line_count(layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return lines;
}

}  // namespace orvanel::app::presence
