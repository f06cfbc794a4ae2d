// The probe's teaching card in its real window: the GLib loop in real time and the
// display's monitors.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>

#include "app/core/loop/glib_main_loop.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/teach_card_window.h"
#include "app/testing/probe/probe_windows.h"
#include "app/testing/probe/teach_command.h"
#include "app/teach/teach_card.h"
#include "app/teach/teach_card_view.h"

namespace orvanel::app::probe {

int runTeachCardWindow(const std::vector<Json>& steps, double hold) {
  if (!displayOpened()) return 1;
  GlibMainLoop loop;
  gtk::GtkScreens screens;
  PangoTextMeasurer measurer;
  TeachCard card(loop, screens, measurer);
  printTeachCardCallbacks(card);
  TeachCardRun run{loop, screens, [&loop](double seconds) { waitWithWindows(loop, seconds); },
                   [&loop] {
                     for (int pass = 0; pass < 8; ++pass) loop.iterate(false);
                   }};
  // The window shows the card as the steps left it.
  if (!runTeachCardSteps(card, run, steps)) return kUsage;
  gtk::TeachCardWindow window(card, screens);
  waitWithWindows(loop, hold);
  return 0;
}

}  // namespace orvanel::app::probe
