/*
 * Opens the display for GTK, with a complaint on standard error when that fails, and lets real
 * time pass while GTK events and the loop are served in turn.
 */
#include "app/probe/probe_windows.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>

namespace orvanel::app::probe {

bool displayOpened() {
  if (gtk_init_check(nullptr, nullptr)) return true;
  std::fprintf(stderr, "corvantis-probe: cannot open display\n");
  return false;
}

void waitWithWindows(GlibMainLoop& loop, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Zero or negative seconds return without serving anything.
  while (std::chrono::steady_clock::now() < end) {
    const bool busy = gtk_events_pending();
    if (busy) gtk_main_iteration_do(FALSE);
    loop.iterate(false);
    if (!busy) g_usleep(2000);
  }
}

}  // namespace orvanel::app::probe
