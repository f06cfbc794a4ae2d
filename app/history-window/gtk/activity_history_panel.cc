// The History window's controller in GTK.
#include "app/history-window/gtk/activity_history_panel.h"

#include <gtk/gtk.h>

#include "app/core/prefs/app_preferences.h"
#include "app/history-window/gtk/history_journal_view.h"
#include "app/history-window/history_journal.h"
#include "app/history-window/history_question.h"
#include "app/history/activity_history.h"

namespace orvanel::app::history_window {

// Builds the model first, then the window, then the view that needs both, and last the observer
// that feeds the model. The window is not shown until show().
ActivityHistoryPanel::ActivityHistoryPanel(Setup setup)
    : loop_(setup.loop), center_(setup.center), history_(std::move(setup.history)) {
  // A question passed in the setup wins; otherwise one is made over the setup's hands.
  std::shared_ptr<HistoryQuestion> question =
      setup.question ? std::move(setup.question)
                     : HistoryQuestion::over(loop_, std::move(setup.hands));
  model_ = HistoryJournal::create(history_, std::move(question), setup.clock);

  if (setup.application) {
    window_ = gtk_application_window_new(setup.application);
    // The page fills the window; the app's menus stay reachable through its shortcuts.
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
  } else {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  }
  // Takes the panel's own reference, so the pointer stays valid until the destructor releases it.
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "History");
  gtk_window_set_default_size(window, kWidth, kHeight);
  GdkGeometry geometry{};
  geometry.min_width = kMinWidth;
  geometry.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // Closing only hides the window; the panel shows it again later.
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<ActivityHistoryPanel*>(self)->windowWillClose();
                     gtk_widget_hide(widget);
                     // TRUE stops GTK's default handling, which would destroy the window.
                     return TRUE;
                   }),
                   this);

  view_ = std::make_unique<HistoryJournalView>(loop_, model_, setup.clock, window);

  // Copies the recording state into the model on each status notice, without waiting for the next
  // timed refresh.
  statusObserver_ = center_.observe(kHistoryStatusChanged, [this] {
    model_->recording.set(history_->recording());
    model_->recordingStatus.set(history_->recordingStatus());
  });
}

// The observer, timer and signal handlers hold `this`, so they go first. The view is released
// while its window still exists, and the panel's reference is dropped last.
ActivityHistoryPanel::~ActivityHistoryPanel() {
  center_.remove(statusObserver_);
  if (timer_ != 0) loop_.cancel(timer_);
  g_signal_handlers_disconnect_by_data(window_, this);
  view_.reset();
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

// Backfills before refreshing, so that the refresh runs after today's backfill call.
void ActivityHistoryPanel::show() {
  history_->backfillToday();
  model_->refresh();
  gtk_window_present(GTK_WINDOW(window_));
  // Showing an already open window replaces its timer, so two never run at once.
  if (timer_ != 0) loop_.cancel(timer_);
  timer_ = loop_.runEvery(seconds(kRefreshSeconds), [this] { model_->refresh(); });
}

void ActivityHistoryPanel::windowWillClose() {
  // Zero means no timer; resetting it keeps a later show() or the destructor from cancelling a
  // stale id.
  if (timer_ != 0) loop_.cancel(std::exchange(timer_, 0));
  model_->question().stop();
}

GtkWindow* ActivityHistoryPanel::window() const { return GTK_WINDOW(window_); }

}  // namespace orvanel::app::history_window
