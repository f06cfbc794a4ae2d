// The probe's `pointing overlay`: the real overlay on the X display, through GTK.
#include <gtk/gtk.h>

#include <cstdio>

#include "app/gtk/pointing_overlay_window.h"
#include "app/probe/context_command.h"
#include "app/voice/pointing/pointing_overlay.h"

namespace orvanel::app::probe {

int runOverlayCommand(const std::vector<platform::Point>& points, double seconds) {
  // The overlay is not for assistive technologies: no accessibility bridge, whose bus
  // connection would only outlive the command.
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "corvantis-probe: no display to show the overlay on\n");
    return 1;
  }
  {
    gtk::GtkOverlayPresenter presenter;
    pointing::PointingOverlay overlay(true, std::nullopt, &presenter);
    overlay.show(points);
    g_timeout_add(
        static_cast<guint>(seconds * 1000),
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    overlay.hide();
  }
  while (gtk_events_pending()) gtk_main_iteration();
  return 0;
}

}  // namespace orvanel::app::probe
