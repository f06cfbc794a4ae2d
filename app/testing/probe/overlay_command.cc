// The probe's `pointing overlay`: the real overlay on the X display, through GTK.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>

#include "app/gtk/pointing_overlay_window.h"
#include "app/testing/probe/context_command.h"
#include "app/screen/pointing_overlay.h"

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
    screen::PointingOverlay overlay(true, std::nullopt, &presenter);
    overlay.show(points);
    // Held for `seconds`, or until SIGUSR1 releases it once the caller's checks are done.
    const auto quit = [](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_CONTINUE;  // both sources are removed below
    };
    const guint timer = g_timeout_add(static_cast<guint>(seconds * 1000), quit, nullptr);
    const guint release = g_unix_signal_add(SIGUSR1, quit, nullptr);
    gtk_main();
    g_source_remove(timer);
    g_source_remove(release);
    overlay.hide();
  }
  while (gtk_events_pending()) gtk_main_iteration();
  return 0;
}

}  // namespace orvanel::app::probe
