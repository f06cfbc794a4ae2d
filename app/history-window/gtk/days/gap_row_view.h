// A gap row between two blocks of a day card: a dashed stretch of the timeline and the text
// "Away · HH:mm–HH:mm". Main thread only; the context must outlive the row.
#pragma once

#include <string>

#include "app/history-window/gtk/days/days_context.h"
#include "base/json.h"

typedef struct _GtkWidget GtkWidget;

namespace orvanel::app::history_window {

class GapRowView {
 public:
  GapRowView(const DaysContext& context, const std::string& text);
  ~GapRowView();
  GapRowView(const GapRowView&) = delete;
  GapRowView& operator=(const GapRowView&) = delete;

  GtkWidget* widget() const { return root_; }
  // {"kind": "gap", "text"}, read back from the label.
  Json dump() const;

 private:
  const DaysContext& context_;
  GtkWidget* root_;
  GtkWidget* label_;
};

}  // namespace orvanel::app::history_window
