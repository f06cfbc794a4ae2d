// DayCardView: one day's card: a header button (chevron, day title, block count) that opens
// and closes the day, and, only while the day is open, its rows as arrangeRows lays them out.
// Rows are rebuilt when the day's blocks, the query or the matches change; a row already
// shown for a block is kept (with its hover) and given the new record.
//
// Main thread only; the context must outlive the card.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "app/history-window/gtk/days/days_context.h"
#include "app/history-window/gtk/days/gap_row_view.h"
#include "app/history-window/gtk/days/history_block_view.h"
#include "base/json.h"

typedef struct _GtkWidget GtkWidget;

namespace orvanel::app::history_window {

class DayCardView {
 public:
  DayCardView(DaysContext& context, HistoryDay day);
  ~DayCardView();
  DayCardView(const DayCardView&) = delete;
  DayCardView& operator=(const DayCardView&) = delete;

  GtkWidget* widget() const { return root_; }
  double start() const { return day_.start; }

  // Shows `day` and re-reads the journal; `rowsChanged` rebuilds the rows of an open card.
  void update(const HistoryDay& day, bool rowsChanged);

  // {"start", "title", "count", "open", "rows"}, read back from the widgets.
  Json dump() const;
  // Presses the header.
  void pressHeader();
  // The row of the block that starts at `start`; nullptr when none is shown.
  HistoryBlockView* row(double start) const;

 private:
  void rebuildRows();

  DaysContext& context_;
  HistoryDay day_;
  bool builtOpen_ = false;
  GtkWidget* root_;
  GtkWidget* header_;
  GtkWidget* chevron_;
  GtkWidget* title_;
  GtkWidget* count_;
  GtkWidget* rowsBox_;
  std::vector<std::variant<std::unique_ptr<HistoryBlockView>, std::unique_ptr<GapRowView>>> rows_;
};

}  // namespace orvanel::app::history_window
