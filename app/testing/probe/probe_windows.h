// What the probe's commands that show real windows share: opening the display and letting
// real time pass on the GLib loop while GTK handles its events.
#pragma once

#include "app/core/loop/glib_main_loop.h"

namespace orvanel::app::probe {

// Initializes GTK on the display; says "cannot open display" and answers false without one.
// From then on SIGUSR1 releases the windows: it ends the wait under way, or the next one.
bool displayOpened();

// Lets `seconds` of real time pass, running the loop's work and GTK's events one pass at a
// time (windows that redraw every frame never run out of events); returns early once
// SIGUSR1 came, so that a test holds the windows for a generous time and releases them when
// its checks are done, however long a loaded machine makes those take.
void waitWithWindows(GlibMainLoop& loop, double seconds);

}  // namespace orvanel::app::probe
