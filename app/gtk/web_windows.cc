/*
 * Connects the settings and work windows of the surfaces layer to the callbacks the delegate sets
 * on these two wrappers. The constructors install forwarding lambdas that capture `this`, so a
 * wrapper must stay at its address while its inner window can raise events. Recording state is
 * asked of the history port at each query, not stored here.
 */
#include "app/gtk/web_windows.h"

#include <gtk/gtk.h>

#include <utility>

#include "app/gtk/surface_windows.h"

namespace orvanel::app::gtk {

WebSettingsWindow::WebSettingsWindow(surfaces::SettingsServices services)
    : window_(std::make_unique<surfaces::SettingsWindow>(std::move(services), false)) {
  // The delegate fills its callbacks after creation: each is looked up when raised.
  window_->onHistory = [this](bool on) {
    if (onHistory) onHistory(on);
  };
  window_->onScreenSharing = [this](bool on) {
    if (onScreenSharing) onScreenSharing(on);
  };
  window_->onOpenHistory = [this] {
    if (onOpenHistory) onOpenHistory();
  };
  window_->onSignInEmail = [this] {
    if (onSignInEmail) onSignInEmail();
  };
  window_->onHealth = [this] {
    if (onHealth) onHealth();
  };
  window_->onReplay = [this] {
    if (onReplay) onReplay();
  };
  // This system has no per-app file permission to grant: the notice says so.
  window_->showFileAccessNotice = [this] {
    // Null when another kind of surface hosts the settings; the dialog then opens without a
    // parent.
    auto* host = dynamic_cast<GtkSurfaceWindow*>(&window_->window());
    GtkWindow* parent = host != nullptr ? GTK_WINDOW(host->widget()) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                               kFileAccessTitle);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kFileAccessText);
    // Showing the dialog does not block, so the dialog destroys itself on its first response.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  };
  // Copied before the next assignment replaces it; otherwise the window's own preview handler
  // would be lost when the delegate sets none.
  auto fallback = window_->onPreview;
  window_->onPreview = [this, fallback](std::function<void(const std::string&)> status) {
    if (onPreview) {
      onPreview(std::move(status));
    } else if (fallback) {
      fallback(std::move(status));
    }
  };
}

bool shellHistoryRecording(const ports::HistoryPort& history) { return history.health().capturing; }

std::string shellHistoryStatus(const ports::HistoryPort& history) {
  return history.health().capturing ? "Recording" : "Paused";
}

// `history` is captured by reference and must outlive the panel. `history_` is declared before
// `panel_`, which borrows it, so it is built first and destroyed last.
WebWorkPanel::WebWorkPanel(MainLoop& loop, surfaces::SurfaceToolkit& toolkit, ports::HistoryPort& history,
                           std::function<HistoryStore*()> store, Trace trace)
    : history_(std::make_unique<surfaces::StoreWorkHistory>(
          loop, std::move(store), [&history] { return shellHistoryRecording(history); },
          [&history] { return shellHistoryStatus(history); }, std::move(trace))),
      panel_(std::make_unique<surfaces::WorkPanel>(loop, toolkit, *history_)) {
  panel_->onTimeline = [this] {
    if (onTimeline) onTimeline();
  };
}

}  // namespace orvanel::app::gtk
