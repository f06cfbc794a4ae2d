// What a user's hands would do to the History window, for the probe that drives it: keys
// pressed in a window and the window manager's close request, delivered through GTK's own
// event dispatch so the window's handlers see them as they see real input.
//
// Main thread only; the window must be realized (shown once).
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace orvanel::app::history_window {

// Presses and releases the key chord `keys` ("escape", "return", "ctrl+f": modifiers joined
// by "+", then a key name as GDK names it) in `toplevel`; false when a name is unknown or the
// window is not realized.
bool pressKeys(GtkWidget* toplevel, const std::string& keys);

// Delivers the window manager's delete request to `toplevel`; false when it is not realized.
bool requestClose(GtkWidget* toplevel);

}  // namespace orvanel::app::history_window
