// HistoryDayList: the part of the History page below the header and the ask area: the
// search row, the status line, and the scrolling list of day cards with its empty state,
// the block rows and gap rows inside open cards, and the snapshot sheet. The widgets read
// the journal's published values and call its actions; they hold no history of their own.
//
// Main thread only; GTK must be initialised first. The clock must outlive the list; the list
// holds the journal. The page packs the three widgets; the list keeps a reference of its own
// to each and destroys them (taking them off the page) when it is destroyed.
#pragma once

#include <memory>

#include "base/clock.h"
#include "app/history-window/journal_color.h"
#include "base/json.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace orvanel::app::history_window {

class HistoryJournal;

// The part of the History page below the header and ask area.
class HistoryDayList {
 public:
  // `clock` is the wall clock of the rows ("Now", "Today").
  HistoryDayList(std::shared_ptr<HistoryJournal> journal, const Clock& clock);
  ~HistoryDayList();
  HistoryDayList(const HistoryDayList&) = delete;
  HistoryDayList& operator=(const HistoryDayList&) = delete;

  // The three widgets the page stacks, in this order; the status line hides itself while the
  // journal's status is empty; the list expands.
  GtkWidget* searchRow() const;
  GtkWidget* statusLine() const;
  GtkWidget* list() const;
  void setScheme(ColorScheme scheme);
  void setSheetParent(GtkWindow* window);  // the History window
  void focusSearch();                      // Ctrl+F
  bool searchFocused() const;
  // Centres that row in the list's viewport, after showing and laying out any pending
  // change; false when no row has it (its day closed, or the block filtered out).
  bool scrollToBlock(double start);
  bool sheetShown() const;
  void dismissSheet();  // Escape while the sheet is up
  // What the widgets show: the dump members "search", "status_line", "empty", "days", "sheet",
  // read back from the widgets.
  Json dump() const;  // an object with exactly those five members
  // Plays one probe action that targets this part (search, toggle_day, click_block, hover,
  // unhover, show_snapshots, delete_block, snapshot, copy, done) by synthesizing the user's
  // input on the widgets; false when the action is not one of these or its target is absent.
  bool play(const Json& action);
  bool settled() const;  // no rebuild pending

 private:
  class Views;
  std::unique_ptr<Views> views_;
};

}  // namespace orvanel::app::history_window
