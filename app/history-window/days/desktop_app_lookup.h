// The real AppIconLookup: the desktop entry found by GIO in the XDG data folders.
#pragma once

#include "app/history-window/days/app_items.h"

namespace orvanel::app::history_window {

// Looks `desktopId` up with g_desktop_app_info_new; the entry's icon serialized, or none.
AppIconLookup desktopAppLookup();

}  // namespace orvanel::app::history_window
