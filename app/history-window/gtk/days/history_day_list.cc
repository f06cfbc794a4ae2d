// The day list's widgets over the journal.
#include "app/history-window/gtk/days/history_day_list.h"

#include <gtk/gtk.h>

namespace orvanel::app::journal {

class HistoryDayList::Views {
 public:
  Views()
      : searchRow_(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10))),
        statusLine_(g_object_ref_sink(gtk_label_new(""))),
        list_(g_object_ref_sink(gtk_scrolled_window_new(nullptr, nullptr))) {}
  ~Views() {
    g_object_unref(list_);
    g_object_unref(statusLine_);
    g_object_unref(searchRow_);
  }
  GtkWidget* searchRow_;
  GtkWidget* statusLine_;
  GtkWidget* list_;
};

HistoryDayList::HistoryDayList(std::shared_ptr<HistoryJournal>, const Clock&)
    : views_(std::make_unique<Views>()) {}
HistoryDayList::~HistoryDayList() = default;

GtkWidget* HistoryDayList::searchRow() const { return views_->searchRow_; }
GtkWidget* HistoryDayList::statusLine() const { return views_->statusLine_; }
GtkWidget* HistoryDayList::list() const { return views_->list_; }
void HistoryDayList::setScheme(ColorScheme) {}
void HistoryDayList::setSheetParent(GtkWindow*) {}
void HistoryDayList::focusSearch() {}
bool HistoryDayList::searchFocused() const { return false; }
bool HistoryDayList::scrollToBlock(double) { return false; }
bool HistoryDayList::sheetShown() const { return false; }
void HistoryDayList::dismissSheet() {}
Json HistoryDayList::dump() const {
  return Json{{"search", {{"text", ""}, {"placeholder", ""}}},
              {"status_line", nullptr},
              {"empty", nullptr},
              {"days", Json::array()},
              {"sheet", nullptr}};
}
bool HistoryDayList::play(const Json&) { return false; }
bool HistoryDayList::settled() const { return true; }

}  // namespace orvanel::app::journal
