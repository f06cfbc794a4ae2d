// Makes the app's Pango layouts with the shared font options.
#include "app/draw/text_layout.h"

namespace orvanel::app::draw {

PangoLayout* newTextLayout(cairo_t* cr, const std::string& text, const char* family, PangoWeight weight,
                           double size) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // The context copies the options, which is why they can be destroyed below.
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  // The layout doesn't notice changes made to its context by itself; without this call it could
  // keep measurements taken with the old options.
  pango_layout_context_changed(layout);
  cairo_font_options_destroy(options);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family);
  pango_font_description_set_weight(font, weight);
  // Pango counts in units of 1/PANGO_SCALE, so a size of 12 is passed as 12288. An absolute size
  // isn't scaled by the font map's resolution.
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // The length is in bytes, as Pango expects, not in characters.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

}  // namespace orvanel::app::draw
