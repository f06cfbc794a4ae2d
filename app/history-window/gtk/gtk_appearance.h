// The desktop's appearance as GTK's settings give it, for the views that follow light and dark.
//
// Main thread only; GTK must be initialised first.
#pragma once

#include "app/draw/appearance.h"

namespace orvanel::app::history_window {

// The default settings' values; the empty appearance when GTK has no default settings.
draw::Appearance currentGtkAppearance();

}  // namespace orvanel::app::history_window
