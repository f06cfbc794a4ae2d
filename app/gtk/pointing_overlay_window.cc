// GTK popups for the stroke overlay.
#include "app/gtk/pointing_overlay_window.h"

#include <gtk/gtk.h>

#include "app/screen/overlay_drawing.h"

namespace orvanel::app::gtk {

struct GtkOverlayPresenter::Panel {
  GtkWidget* window = nullptr;
  screen::Rect frame;
  std::vector<screen::Point> path;
};

namespace {

gboolean drawPanel(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* panel = static_cast<GtkOverlayPresenter::Panel*>(data);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  screen::drawStroke(cr, gtk_widget_get_allocated_width(widget),
                       gtk_widget_get_allocated_height(widget), panel->path);
  return TRUE;
}

// The monitors' top-left geometries, in the display's order.
std::vector<GdkRectangle> monitorGeometries() {
  std::vector<GdkRectangle> geometries;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return geometries;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    geometries.push_back(geometry);
  }
  return geometries;
}

}  // namespace

GtkOverlayPresenter::GtkOverlayPresenter() = default;

GtkOverlayPresenter::~GtkOverlayPresenter() { removePanels(); }

std::vector<screen::Rect> GtkOverlayPresenter::screenFrames() {
  const std::vector<GdkRectangle> geometries = monitorGeometries();
  std::vector<screen::Rect> frames;
  if (geometries.empty()) return frames;
  const GdkRectangle& main = geometries.front();
  const double mainBottom = main.y + main.height;
  for (const GdkRectangle& g : geometries) {
    frames.push_back(screen::Rect{static_cast<double>(g.x - main.x),
                                    mainBottom - (g.y + g.height), static_cast<double>(g.width),
                                    static_cast<double>(g.height)});
  }
  return frames;
}

void GtkOverlayPresenter::showPanels(const std::vector<screen::Rect>& frames) {
  removePanels();
  const std::vector<GdkRectangle> geometries = monitorGeometries();
  const double mainBottom = geometries.empty() ? (frames.empty() ? 0 : frames[0].height)
                                               : geometries[0].y + geometries[0].height;
  const double mainLeft = geometries.empty() ? 0 : geometries[0].x;
  for (const screen::Rect& frame : frames) {
    auto panel = std::make_unique<Panel>(Panel{gtk_window_new(GTK_WINDOW_POPUP), frame, {}});
    GtkWidget* window = panel->window;
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // Back to the toolkit's top-left coordinates.
    const int x = static_cast<int>(mainLeft + frame.x);
    const int y = static_cast<int>(mainBottom - (frame.y + frame.height));
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(frame.width),
                                static_cast<int>(frame.height));
    gtk_widget_set_size_request(window, static_cast<int>(frame.width),
                                static_cast<int>(frame.height));
    g_signal_connect(window, "draw", G_CALLBACK(drawPanel), panel.get());
    gtk_widget_realize(window);
    // Clicks pass through: an empty input shape.
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gtk_widget_get_window(window), empty, 0, 0);
    cairo_region_destroy(empty);
    gtk_widget_show(window);
    panels_.push_back(std::move(panel));
  }
}

void GtkOverlayPresenter::drawPath(std::size_t index, const std::vector<screen::Point>& path) {
  if (index >= panels_.size()) return;
  panels_[index]->path = path;
  gtk_widget_queue_draw(panels_[index]->window);
}

void GtkOverlayPresenter::removePanels() {
  for (const std::unique_ptr<Panel>& panel : panels_) gtk_widget_destroy(panel->window);
  panels_.clear();
}

}  // namespace orvanel::app::gtk
