// HistorySchemeWatch: the desktop's light or dark appearance as the History window follows
// it, read from GTK's settings (the dark-theme preference and the theme's name) and reported
// again whenever either changes.
//
// Main thread only; GTK must be initialised first.
#pragma once

#include <functional>

#include "app/history-window/journal_color.h"

namespace orvanel::app::history_window {

class HistorySchemeWatch {
 public:
  // Calls `changed` with the new scheme after each change of the settings, never from here.
  explicit HistorySchemeWatch(std::function<void(ColorScheme)> changed);
  ~HistorySchemeWatch();
  HistorySchemeWatch(const HistorySchemeWatch&) = delete;
  HistorySchemeWatch& operator=(const HistorySchemeWatch&) = delete;

  // The scheme the settings give now.
  static ColorScheme current();

 private:
  std::function<void(ColorScheme)> changed_;
  unsigned long themeHandler_ = 0;
  unsigned long preferDarkHandler_ = 0;
};

}  // namespace orvanel::app::history_window
