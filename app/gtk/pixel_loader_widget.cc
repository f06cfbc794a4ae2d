// The busy indicator's GTK drawing area.
#include "app/gtk/pixel_loader_widget.h"

#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "app/history-window/gtk/gtk_appearance.h"
#include "app/teach/teach_card_view.h"

namespace orvanel::app::gtk {

bool desktopPrefersDark() {
  const draw::Appearance appearance = history_window::currentGtkAppearance();
  const std::string& theme = appearance.themeName;
  const std::string suffix = "-dark";
  const bool darkTheme = theme.size() >= suffix.size() &&
                         theme.compare(theme.size() - suffix.size(), suffix.size(), suffix) == 0;
  return appearance.preferDark || darkTheme;
}

PixelLoaderWidget::PixelLoaderWidget(PixelLoader& loader, bool followAppearance) : loader_(loader) {
  area_ = gtk_drawing_area_new();
  g_object_ref_sink(area_);
  gtk_widget_show(area_);
  g_signal_connect(area_, "draw",
                   G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) -> gboolean {
                     return draw(w, cr, self);
                   }),
                   this);
  // The pulse, the band and the counter move without model changes.
  tickId_ = gtk_widget_add_tick_callback(
      area_,
      +[](GtkWidget* w, GdkFrameClock*, gpointer self) -> gboolean {
        if (gtk_widget_get_mapped(w) && static_cast<PixelLoaderWidget*>(self)->loader_.running()) {
          gtk_widget_queue_draw(w);
        }
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  reduceMotion_ = std::make_unique<ReduceMotionSetting>(
      [this](bool reduce) { loader_.setReduceMotion(reduce); });
  GtkSettings* settings = gtk_settings_get_default();
  if (followAppearance && settings) {
    appearanceChanged(settings, nullptr, this);
    const auto handler = G_CALLBACK(
        +[](GObject* s, GParamSpec* p, gpointer self) { appearanceChanged(s, p, self); });
    themeHandler_ = g_signal_connect(settings, "notify::gtk-theme-name", handler, this);
    preferDarkHandler_ =
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", handler, this);
  }
}

PixelLoaderWidget::~PixelLoaderWidget() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    if (themeHandler_) g_signal_handler_disconnect(settings, themeHandler_);
    if (preferDarkHandler_) g_signal_handler_disconnect(settings, preferDarkHandler_);
  }
  if (tickId_) gtk_widget_remove_tick_callback(area_, tickId_);
  g_signal_handlers_disconnect_by_data(area_, this);
  gtk_widget_destroy(area_);
  g_object_unref(area_);
}

void PixelLoaderWidget::fitContent(double height) {
  gtk_widget_set_size_request(area_, static_cast<int>(std::ceil(loader_.contentWidth())),
                              static_cast<int>(std::ceil(height)));
}

int PixelLoaderWidget::draw(GtkWidget* widget, void* cr, void* selfPointer) {
  auto* self = static_cast<PixelLoaderWidget*>(selfPointer);
  drawPixelLoader(static_cast<cairo_t*>(cr), self->loader_,
                  {0, 0, double(gtk_widget_get_allocated_width(widget)),
                   double(gtk_widget_get_allocated_height(widget))});
  return FALSE;
}

void PixelLoaderWidget::appearanceChanged(void*, void*, void* selfPointer) {
  auto* self = static_cast<PixelLoaderWidget*>(selfPointer);
  self->loader_.setDark(desktopPrefersDark());
  gtk_widget_queue_draw(self->area_);
}

}  // namespace orvanel::app::gtk
