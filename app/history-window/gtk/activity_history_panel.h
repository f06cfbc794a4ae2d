// ActivityHistoryPanel: the History window's controller. It builds the window once around a
// HistoryJournal and its HistoryQuestion, shows it (backfilling today's summaries, refreshing
// the journal and refreshing it again every 20 s while the window is open), follows the
// history's status notification at once, and, when the user closes the window, stops the
// timer and the question and only hides the window.
//
// Main thread only; GTK must be initialised first. The loop, the clock and the notification
// center must outlive the panel.
#pragma once

#include <memory>

#include "base/clock.h"
#include "app/core/loop/main_loop.h"
#include "app/core/prefs/notification_center.h"
#include "app/ports/neighbours.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkApplication GtkApplication;

namespace orvanel::app {
class ActivityHistory;
}  // namespace orvanel::app
namespace orvanel::app::hands {
class Hands;
}  // namespace orvanel::app::hands

namespace orvanel::app::history_window {

class HistoryJournal;
class HistoryJournalView;
class HistoryQuestion;

class ActivityHistoryPanel final : public ports::HistoryWindowPort {
 public:
  static constexpr int kWidth = 880;
  static constexpr int kHeight = 720;
  static constexpr int kMinWidth = 640;
  static constexpr int kMinHeight = 480;
  static constexpr double kRefreshSeconds = 20.0;

  struct Setup {
    MainLoop& loop;
    const Clock& clock;  // the wall clock of the journal and the rows
    NotificationCenter& center;
    std::shared_ptr<ActivityHistory> history;
    std::shared_ptr<hands::Hands> hands;               // none: questions time out
    std::shared_ptr<HistoryQuestion> question;  // none: one over `hands`
    GtkApplication* application = nullptr;      // given: the window belongs to it
  };

  explicit ActivityHistoryPanel(Setup setup);
  ~ActivityHistoryPanel() override;
  ActivityHistoryPanel(const ActivityHistoryPanel&) = delete;
  ActivityHistoryPanel& operator=(const ActivityHistoryPanel&) = delete;

  // Backfills today's summaries, refreshes the journal, brings the window to the front and
  // (re)starts the 20 s refresh.
  void show() override;

  GtkWindow* window() const;
  HistoryJournal& model() const { return *model_; }
  HistoryJournalView& view() const { return *view_; }
  bool refreshing() const { return timer_ != 0; }

 private:
  void windowWillClose();

  MainLoop& loop_;
  NotificationCenter& center_;
  std::shared_ptr<ActivityHistory> history_;
  std::shared_ptr<HistoryJournal> model_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<HistoryJournalView> view_;
  TaskId timer_ = 0;
  NotificationCenter::Token statusObserver_ = 0;
};

}  // namespace orvanel::app::history_window
