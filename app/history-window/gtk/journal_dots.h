// The History window's small round marks: the red recording dot and the circle filled with
// the ask gradient (cyan, blue, purple, pink from leading to trailing edge).
//
// Main thread only. Each call makes a new, shown drawing area of that diameter; the caller
// packs it.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace orvanel::app::history_window {

GtkWidget* makeRedDot(int diameter);
GtkWidget* makeGradientDot(int diameter);

}  // namespace orvanel::app::history_window
