#include "app/testing/probe/probe_windows.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace orvanel::app::probe {
namespace {

// Set on the loop when SIGUSR1 came; the next wait with windows takes it and ends.
bool releaseAsked = false;

}  // namespace

bool displayOpened() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "corvantis-probe: cannot open display\n");
    return false;
  }
  g_unix_signal_add(
      SIGUSR1,
      [](gpointer) -> gboolean {
        releaseAsked = true;
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  return true;
}

void waitWithWindows(GlibMainLoop& loop, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!releaseAsked && std::chrono::steady_clock::now() < end) {
    const bool busy = gtk_events_pending();
    if (busy) gtk_main_iteration_do(FALSE);
    loop.iterate(false);
    if (!busy) g_usleep(2000);
  }
  releaseAsked = false;
}

}  // namespace orvanel::app::probe
