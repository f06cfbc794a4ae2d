// HistoryJournalView: the History page inside the window: the header, the ask bar and the
// answer area, then the day list's search row, status line and list, on the journal's
// palette in the desktop's light or dark scheme. It owns the window's keys: Escape (the
// snapshot sheet first, else the question and the ask bar) and Ctrl+F (the search field),
// and scrolls the list to the newest block an answer cites.
//
// Main thread only; GTK must be initialised first. The loop, the journal, the clock and the
// window must outlive the view.
#pragma once

#include <memory>

#include "base/clock.h"
#include "app/core/loop/main_loop.h"
#include "app/history-window/journal_color.h"
#include "base/json.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkCssProvider GtkCssProvider;

namespace orvanel::app::history_window {

class HistoryJournal;
class HistoryHeader;
class HistoryAskArea;
class HistoryDayList;
class HistorySchemeWatch;

class HistoryJournalView {
 public:
  // Builds the page into `window` (which must be empty) and follows the desktop's scheme.
  HistoryJournalView(MainLoop& loop, std::shared_ptr<HistoryJournal> journal, const Clock& clock,
                     GtkWindow* window);
  ~HistoryJournalView();
  HistoryJournalView(const HistoryJournalView&) = delete;
  HistoryJournalView& operator=(const HistoryJournalView&) = delete;

  // Overrides the desktop's scheme from now on (the probe's --dark).
  void setScheme(ColorScheme scheme);
  ColorScheme scheme() const { return scheme_; }

  // What the page's widgets show: the dump's "view" object.
  Json dump() const;
  // Plays one user action on the page (the header's, the ask bar's, keys, and the day
  // list's); false when it is none of these or its target is absent.
  bool play(const Json& action);
  // No rebuild of the day list is pending.
  bool settled() const;
  HistoryHeader& header() const { return *header_; }

 private:
  bool keyPressed(unsigned keyval, unsigned state);
  void scrollWhenBuilt(double start, int attempts);
  void applyScheme(ColorScheme scheme);

  MainLoop& loop_;
  std::shared_ptr<HistoryJournal> journal_;
  GtkWindow* window_;
  ColorScheme scheme_ = ColorScheme::kLight;
  bool schemeFixed_ = false;
  GtkCssProvider* css_ = nullptr;
  std::unique_ptr<HistoryHeader> header_;
  std::unique_ptr<HistoryAskArea> ask_;
  std::unique_ptr<HistoryDayList> days_;
  std::unique_ptr<HistorySchemeWatch> schemeWatch_;
  GtkWidget* page_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  unsigned long keyHandler_ = 0;
};

}  // namespace orvanel::app::history_window
