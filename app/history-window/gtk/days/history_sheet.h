// HistorySheet: the snapshot shown in the sheet, with an identity of its own, so pressing the
// same snapshot line twice presents the sheet again. HistorySheetView: the modal window that
// shows it over the History window: the heading "App · Window", the full text (selectable,
// scrolling), "Copy", which puts the text on the CLIPBOARD selection and leaves the sheet
// open, and "Done".
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "app/history-window/journal_color.h"
#include "app/history/history_records.h"
#include "base/json.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace orvanel::app::history_window {

struct HistorySheet {
  std::string id;  // a fresh UUID for every press
  HistoryEntry entry;

  static HistorySheet make(HistoryEntry entry);
};

class HistorySheetView {
 public:
  // Presents the sheet at once; `dismissed` runs on "Done", on Escape in the sheet and when
  // the window manager closes it (the owner then destroys the view). `parent` may be null.
  HistorySheetView(GtkWindow* parent, HistorySheet sheet, ColorScheme scheme,
                   std::function<void()> dismissed);
  ~HistorySheetView();
  HistorySheetView(const HistorySheetView&) = delete;
  HistorySheetView& operator=(const HistorySheetView&) = delete;

  const HistorySheet& sheet() const { return sheet_; }
  GtkWidget* window() const { return window_; }
  void setScheme(ColorScheme scheme);
  // {"heading", "text"}, read back from the widgets.
  Json dump() const;
  void pressCopy();
  void pressDone();

 private:
  HistorySheet sheet_;
  std::function<void()> dismissed_;
  GtkWidget* window_;
  GtkWidget* heading_;
  GtkWidget* text_;
  GtkWidget* copy_;
  GtkWidget* done_;
};

}  // namespace orvanel::app::history_window
