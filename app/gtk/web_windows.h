// The app's page windows behind the delegate's interfaces: the settings window and the work
// window, hosted in WebKit views on GTK.
#pragma once

#include <memory>
#include <string>

#include "app/core/loop/main_loop.h"
#include "app/shell/neighbours.h"
#include "app/surfaces/settings/settings_window.h"
#include "app/surfaces/work/work_panel.h"

namespace orvanel::app::gtk {

inline constexpr char kFileAccessTitle[] = "File access";
inline constexpr char kFileAccessText[] =
    "Orvanel Corvantis reads Desktop, Documents and Downloads with your own file permissions; there is nothing "
    "to allow on this system.";

class WebSettingsWindow final : public shell::SettingsWindow {
 public:
  explicit WebSettingsWindow(surfaces::SettingsServices services);
  void show() override { window_->show(); }
  void hide() override { window_->hide(); }
  surfaces::SettingsWindow& window() const { return *window_; }

 private:
  std::unique_ptr<surfaces::SettingsWindow> window_;
};

// The work window's view of the delegate's activity history: its recording state, and days
// it cannot read while the history store is not opened by the app.
class ShellWorkHistory final : public surfaces::WorkHistory {
 public:
  ShellWorkHistory(shell::ActivityHistory& history, MainLoop& loop) : history_(history), loop_(loop) {}
  void workDays(double from, double to,
                std::function<void(std::optional<std::vector<surfaces::WorkDay>>)> completion) override;
  bool recording() const override { return history_.health().capturing; }
  std::string recordingStatus() const override;

 private:
  shell::ActivityHistory& history_;
  MainLoop& loop_;
};

class WebWorkPanel final : public shell::WorkPanel {
 public:
  WebWorkPanel(MainLoop& loop, surfaces::SurfaceToolkit& toolkit, shell::ActivityHistory& history,
               std::function<double()> now);
  void show() override { panel_->show(); }

 private:
  std::unique_ptr<ShellWorkHistory> history_;
  std::unique_ptr<surfaces::WorkPanel> panel_;
};

}  // namespace orvanel::app::gtk
