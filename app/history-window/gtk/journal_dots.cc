// Drawing the History window's dots with cairo.
#include "app/history-window/gtk/journal_dots.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "app/history-window/journal_color.h"

namespace orvanel::app::history_window {
namespace {

// Makes small drawing areas that paint a filled circle, in one red or in a gradient. The makers
// share the widget's set-up and each attach a draw handler, which GTK runs at every repaint. The
// handlers measure the widget's allocation instead of remembering the diameter, so the circle fits
// the shorter side and stays centred. They take no user data, so the caller has nothing to keep
// alive for them.
void circle(GtkWidget* widget, cairo_t* cr) {
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  const double radius = std::min(width, height) / 2;
  cairo_arc(cr, width / 2, height / 2, radius, 0, 2 * M_PI);
}

GtkWidget* dotArea(int diameter) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, diameter, diameter);
  // Centring keeps a larger parent from stretching the area, which would enlarge the circle beyond
  // the requested diameter.
  gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(area, GTK_ALIGN_CENTER);
  gtk_widget_show(area);
  return area;
}

}  // namespace

GtkWidget* makeRedDot(int diameter) {
  GtkWidget* area = dotArea(diameter);
  g_signal_connect(area, "draw",
                   G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer) -> gboolean {
                     const JournalRgb red = JournalColor::fixed(JournalColor::kRed);
                     circle(widget, cr);
                     cairo_set_source_rgb(cr, red.red, red.green, red.blue);
                     cairo_fill(cr);
                     return FALSE;
                   }),
                   nullptr);
  return area;
}

GtkWidget* makeGradientDot(int diameter) {
  GtkWidget* area = dotArea(diameter);
  g_signal_connect(
      area, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer) -> gboolean {
        const double width = gtk_widget_get_allocated_width(widget);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, 0);
        const auto& stops = JournalColor::kGradient;
        for (std::size_t i = 0; i < stops.size(); ++i) {
          const JournalRgb rgb = JournalColor::fixed(stops[i]);
          // Stops are spread evenly from 0 to 1: four colours land at 0, 1/3, 2/3 and 1. The casts
          // avoid integer division, which would put all but the last at 0.
          cairo_pattern_add_color_stop_rgb(gradient, double(i) / double(stops.size() - 1), rgb.red,
                                           rgb.green, rgb.blue);
        }
        circle(widget, cr);
        cairo_set_source(cr, gradient);
        cairo_fill(cr);
        // The context holds its own reference to the pattern; this drops the handler's, which
        // would otherwise leak at each repaint.
        cairo_pattern_destroy(gradient);
        return FALSE;
      }),
      nullptr);
  return area;
}

}  // namespace orvanel::app::history_window
