// The notice's cairo and Pango drawing.
#include "app/presence/notice_view.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "app/presence/notice_body.h"
#include "app/presence/notice_panel.h"
#include "app/draw/text_layout.h"

namespace orvanel::app::presence {
namespace {

// A layout in DejaVu Sans with the fixed font options every view of the app uses.
PangoLayout* noticeLayout(cairo_t* cr, const std::string& text, double size, PangoWeight weight) {
  return draw::newTextLayout(cr, text, draw::kSansFamily, weight, size);
}

void setNoticeColor(cairo_t* cr, const draw::Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace

// Paints from the top down: the card, the title, then the body, placed by the title's measured
// height. The card's height comes from the panel, so its line count must be up to date.
void drawNotice(cairo_t* cr, const Panel& panel) {
  cairo_save(cr);
  const double w = Panel::kWidth, h = panel.height(), r = Panel::kCornerRadius;
  // Starts a fresh path, so that no line joins an earlier current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, w - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, w - r, h - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  setNoticeColor(cr, kNoticeFill);
  cairo_fill(cr);

  double y = Panel::kInsetY;
  PangoLayout* title = noticeLayout(cr, panel.title(), Panel::kTitleSize, PANGO_WEIGHT_SEMIBOLD);
  // 460 less two insets of 20 leaves 420 points; a longer title ends in an ellipsis.
  pango_layout_set_width(title, static_cast<int>((w - 2 * Panel::kInsetX) * PANGO_SCALE));
  pango_layout_set_ellipsize(title, PANGO_ELLIPSIZE_END);
  setNoticeColor(cr, kNoticeTitleColor);
  cairo_move_to(cr, Panel::kInsetX, y);
  pango_cairo_show_layout(cr, title);
  PangoRectangle logical;
  pango_layout_get_extents(title, nullptr, &logical);
  y += double(logical.height) / PANGO_SCALE + Panel::kSpacing;
  g_object_unref(title);

  // The body keeps the lines the card was sized for; the rest is cut, not ellipsized.
  PangoLayout* body = noticeBodyLayout(cr, panel.body());
  double bottom = 0;
  PangoLayoutIter* iter = pango_layout_get_iter(body);
  int line = 0;
  do {
    PangoRectangle extents;
    pango_layout_iter_get_line_extents(iter, nullptr, &extents);
    // Line extents are measured from the layout's top, so this ends as the lower edge of the last
    // kept line. With 12 lines and panel.lines() at 8, the loop stops after the eighth and the
    // clip falls between two lines.
    bottom = double(extents.y + extents.height) / PANGO_SCALE;
  } while (++line < std::max(panel.lines(), 1) && pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  cairo_rectangle(cr, Panel::kInsetX, y, Panel::kBodyWidth, bottom);
  cairo_clip(cr);
  setNoticeColor(cr, kNoticeBodyColor);
  cairo_move_to(cr, Panel::kInsetX, y);
  pango_cairo_show_layout(cr, body);
  g_object_unref(body);
  // Also lifts the clip set for the body.
  cairo_restore(cr);
}

std::shared_ptr<draw::Image> renderNotice(const Panel& panel, double scale) {
  // Rounded up so that a fractional scale keeps the last row: 112 points at 1.3 are 145.6, hence
  // 146 pixels.
  const int w = static_cast<int>(std::ceil(Panel::kWidth * scale));
  const int h = static_cast<int>(std::ceil(panel.height() * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Cairo reports failure through the status, never by a null surface, and the failed surface may
  // still be destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto image = std::make_shared<draw::Image>(surface);
  cairo_t* cr = cairo_create(surface);
  // drawNotice works in points; this maps them to pixels.
  cairo_scale(cr, scale, scale);
  drawNotice(cr, panel);
  cairo_destroy(cr);
  // Completes pending drawing before the pixels are read directly.
  cairo_surface_flush(surface);
  return image;
}

}  // namespace orvanel::app::presence
