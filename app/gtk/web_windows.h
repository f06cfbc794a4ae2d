// The app's page windows behind the delegate's interfaces: the settings window and the work
// window, hosted in WebKit views on GTK.
#pragma once

#include <memory>
#include <string>

#include "app/core/loop/main_loop.h"
#include "app/ports/neighbours.h"
#include "app/surfaces/settings/settings_window.h"
#include "app/surfaces/work/store_work_history.h"
#include "app/surfaces/work/work_panel.h"

namespace orvanel::app::gtk {

inline constexpr char kFileAccessTitle[] = "File access";
inline constexpr char kFileAccessText[] =
    "Orvanel Corvantis reads Desktop, Documents and Downloads with your own file permissions; there is nothing "
    "to allow on this system.";

class WebSettingsWindow final : public ports::SettingsPort {
 public:
  explicit WebSettingsWindow(surfaces::SettingsServices services);
  void show() override { window_->show(); }
  void hide() override { window_->hide(); }
  surfaces::SettingsWindow& window() const { return *window_; }

 private:
  std::unique_ptr<surfaces::SettingsWindow> window_;
};

// The work window's recording state, from the delegate's activity history.
bool shellHistoryRecording(const ports::HistoryPort& history);
std::string shellHistoryStatus(const ports::HistoryPort& history);

class WebWorkPanel final : public ports::WorkPort {
 public:
  // The days come from `store` (none: the history cannot be read), traced on failure.
  WebWorkPanel(MainLoop& loop, surfaces::SurfaceToolkit& toolkit, ports::HistoryPort& history,
               std::function<HistoryStore*()> store, Trace trace);
  void show() override { panel_->show(); }

 private:
  std::unique_ptr<surfaces::StoreWorkHistory> history_;
  std::unique_ptr<surfaces::WorkPanel> panel_;
};

}  // namespace orvanel::app::gtk
