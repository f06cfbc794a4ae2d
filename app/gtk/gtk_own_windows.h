// GtkOwnWindows: the app's own windows as GTK knows them. The app is active while one of its
// toplevel windows has the toplevel focus, and that window is its key window.
//
// Main thread only; GTK must be initialised.
#pragma once

#include <string>

#include "app/history/own_windows.h"

namespace orvanel::app::gtk {

class GtkOwnWindows final : public OwnWindows {
 public:
  bool active() override;
  std::string keyWindowTitle() override;
};

}  // namespace orvanel::app::gtk
