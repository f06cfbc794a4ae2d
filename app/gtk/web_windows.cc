#include "app/gtk/web_windows.h"

#include <utility>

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
  auto fallback = window_->onPreview;
  window_->onPreview = [this, fallback](std::function<void(const std::string&)> status) {
    if (onPreview) {
      onPreview(std::move(status));
    } else if (fallback) {
      fallback(std::move(status));
    }
  };
}

void ShellWorkHistory::workDays(double, double,
                                std::function<void(std::optional<std::vector<surfaces::WorkDay>>)> completion) {
  loop_.post([completion = std::move(completion)] { completion(std::nullopt); });
}

std::string ShellWorkHistory::recordingStatus() const {
  const shell::HistoryHealth health = history_.health();
  if (health.capturing) return "Recording";
  return "Paused";
}

WebWorkPanel::WebWorkPanel(MainLoop& loop, surfaces::SurfaceToolkit& toolkit, shell::ActivityHistory& history,
                           std::function<double()> now)
    : history_(std::make_unique<ShellWorkHistory>(history, loop)),
      panel_(std::make_unique<surfaces::WorkPanel>(loop, toolkit, *history_, std::move(now))) {
  panel_->onTimeline = [this] {
    if (onTimeline) onTimeline();
  };
}

}  // namespace orvanel::app::gtk
