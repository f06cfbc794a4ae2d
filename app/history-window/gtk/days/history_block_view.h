// HistoryBlockView: one block row of a day card. A time column, the timeline drawn with
// cairo over the row's whole height (so consecutive rows' lines meet, and the first and last
// rows stop at the dot), and a content column of the title line, the summary (three lines at
// most), the apps line and, while the block is expanded, its snapshot lines. Hover controls
// sit in an overlay at the top-right; a press on one never reaches the row's own click.
//
// The row reads the journal when refreshed; hovering is the row's own state. Main thread
// only; the context must outlive the row.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/history-window/gtk/days/days_context.h"
#include "base/json.h"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _cairo cairo_t;

namespace orvanel::app::history_window {

class HistoryBlockView {
 public:
  HistoryBlockView(DaysContext& context, hands::HistoryBlock block, bool first, bool last);
  ~HistoryBlockView();
  HistoryBlockView(const HistoryBlockView&) = delete;
  HistoryBlockView& operator=(const HistoryBlockView&) = delete;

  GtkWidget* widget() const { return root_; }
  double start() const { return block_.start; }

  // Takes a new record and position, then refreshes.
  void setBlock(hands::HistoryBlock block, bool first, bool last);
  // Re-reads the journal and the clock: texts, running state, background, controls and
  // snapshot lines.
  void refresh();

  // What the row shows, read back from its widgets (the dump's ROW of kind "block").
  Json dump() const;
  // The user's input: the pointer entering or leaving the row, a click on it, a press on a
  // hover control (false while the controls are hidden) or on a snapshot line (false when
  // there is no such line).
  void hover(bool inside);
  void click();
  bool pressShowSnapshots();
  bool pressDelete();
  bool pressSnapshot(std::size_t index);

 private:
  void build();
  void applyLook();
  void rebuildApps();
  void rebuildSnapshots();
  void drawTimeline(cairo_t* cairo);
  void crossed(bool inside);
  bool pressed(const GdkEvent* event);

  DaysContext& context_;
  hands::HistoryBlock block_;
  bool first_;
  bool last_;
  bool hovering_ = false;
  std::optional<std::vector<hands::HistoryApp>> shownApps_;  // the apps line as last built
  std::vector<HistoryEntry> shownSnapshots_;
  bool snapshotsShown_ = false;

  GtkWidget* root_ = nullptr;  // an event box with its own window: hover and clicks
  GtkWidget* time_ = nullptr;
  GtkWidget* timelineColumn_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* chip_ = nullptr;
  GtkWidget* summary_ = nullptr;
  GtkWidget* apps_ = nullptr;
  GtkWidget* snapshots_ = nullptr;
  GtkWidget* controls_ = nullptr;
  GtkWidget* showButton_ = nullptr;
  GtkWidget* deleteButton_ = nullptr;
  std::vector<GtkWidget*> snapshotButtons_;
};

}  // namespace orvanel::app::history_window
