// The thinking card's popup window.
#include "app/gtk/thinking_trace_window.h"

namespace orvanel::app::gtk {

ThinkingTraceWindow::ThinkingTraceWindow(GtkScreens& screens)
    : window_(CanvasWindow::Kind::kOverlay, screens, presence::ThinkingTrace::kWidth, 52) {
  window_.setIgnoresMouse(true);
}

void ThinkingTraceWindow::attach(presence::ThinkingTrace& trace) {
  window_.setCanvas([&trace] { return &trace.canvas(); },
                    [&trace] { return trace.presentedAlpha(); }, [&trace] { return trace.now(); });
}

}  // namespace orvanel::app::gtk
