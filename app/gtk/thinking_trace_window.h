// The thinking card's window: a popup that never takes the focus, lets every click through
// (an empty input shape), stays above other windows and is resized and moved by its model.
// Without a compositor there is no blur and no window shadow: the card draws its own dark
// glass. Main thread only; GTK must be initialised first.
#pragma once

#include "app/gtk/gtk_screens.h"
#include "app/gtk/presence_views.h"
#include "app/presence/thinking_trace.h"

namespace orvanel::app::gtk {

class ThinkingTraceWindow {
 public:
  // `screens` must outlive the window.
  explicit ThinkingTraceWindow(GtkScreens& screens);
  // Draws `trace`'s card at its alpha, animated on its clock; `trace` must outlive the
  // window.
  void attach(presence::ThinkingTrace& trace);
  CanvasWindow& window() { return window_; }

 private:
  CanvasWindow window_;
};

}  // namespace orvanel::app::gtk
