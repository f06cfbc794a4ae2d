// What every view of the day list shares: the journal, the wall clock, the current scheme,
// the app icon lookup and the way to open the snapshot sheet.
#pragma once

#include <chrono>
#include <functional>

#include "base/clock.h"
#include "app/history-window/days/app_items.h"
#include "app/history-window/history_journal.h"
#include "app/history-window/journal_color.h"

namespace orvanel::app::history_window {

struct DaysContext {
  HistoryJournal& journal;
  const Clock& clock;
  AppIconLookup lookup;
  std::function<void(const HistoryEntry&)> show;
  ColorScheme scheme = ColorScheme::kLight;

  // Wall clock, seconds since 1970.
  double now() const {
    return std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
  }
  JournalRgb color(JournalRole role) const { return JournalColor::color(role, scheme); }
};

}  // namespace orvanel::app::history_window
