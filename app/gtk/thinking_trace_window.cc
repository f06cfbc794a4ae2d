// The thinking card's popup window.
#include "app/gtk/thinking_trace_window.h"

#include <gtk/gtk.h>

namespace orvanel::app::gtk {

ThinkingTraceWindow::ThinkingTraceWindow(GtkScreens& screens)
    : window_(CanvasWindow::Kind::kOverlay, screens, presence::ThinkingTrace::kWidth, 52) {
  window_.setIgnoresMouse(true);
  // Never the focused window, not even when it is mapped.
  gtk_window_set_accept_focus(window_.window(), FALSE);
  gtk_window_set_focus_on_map(window_.window(), FALSE);
}

void ThinkingTraceWindow::attach(presence::ThinkingTrace& trace) {
  window_.setCanvas([&trace] { return &trace.canvas(); }, [&trace] { return trace.presentedAlpha(); },
                    trace.clock());
}

}  // namespace orvanel::app::gtk
