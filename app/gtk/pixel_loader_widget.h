// PixelLoaderWidget: the busy indicator on screen, a GTK drawing area over a PixelLoader
// model. It redraws every frame while the loader runs, hands the model the desktop's
// reduce-motion setting and, when asked to, the desktop's light or dark appearance (dark
// when GTK prefers a dark theme or the theme's name ends in "-dark"), both now and on every
// change.
//
// Main thread only; GTK must be initialised first. The loader must outlive the widget.
#pragma once

#include <memory>

#include "app/gtk/presence_views.h"
#include "app/teach/pixel_loader.h"

typedef struct _GtkWidget GtkWidget;

namespace orvanel::app::gtk {

// Whether the desktop's appearance is dark now.
bool desktopPrefersDark();

class PixelLoaderWidget {
 public:
  // `followAppearance` false leaves the model's appearance to its owner (a dark card keeps
  // its loader dark).
  PixelLoaderWidget(PixelLoader& loader, bool followAppearance);
  ~PixelLoaderWidget();
  PixelLoaderWidget(const PixelLoaderWidget&) = delete;
  PixelLoaderWidget& operator=(const PixelLoaderWidget&) = delete;

  // The drawing area; its owner puts it in a container, which then holds a reference too.
  GtkWidget* widget() const { return area_; }
  // Sizes the area to the loader's content in a view `height` points high.
  void fitContent(double height);

 private:
  static int draw(GtkWidget* widget, void* cr, void* self);
  static void appearanceChanged(void* settings, void* spec, void* self);

  PixelLoader& loader_;
  GtkWidget* area_ = nullptr;
  unsigned tickId_ = 0;
  unsigned long themeHandler_ = 0, preferDarkHandler_ = 0;
  std::unique_ptr<ReduceMotionSetting> reduceMotion_;
};

}  // namespace orvanel::app::gtk
