// NoticeWindow: the app's notice on the display: the notice model (presence::Panel) shown
// in a popup window that never takes the focus, lets clicks through, is raised above other
// windows each time it shows, and draws the model with the notice's cairo view.
//
// Main thread only; GTK must be initialised first. The loop and the screens must outlive
// the window.
#pragma once

#include <optional>
#include <string>

#include "app/core/loop/main_loop.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/presence_views.h"
#include "app/presence/notice_panel.h"
#include "app/ports/neighbours.h"

namespace orvanel::app::gtk {

class NoticeWindow final : public ports::NoticePort {
 public:
  NoticeWindow(MainLoop& loop, GtkScreens& screens);
  ~NoticeWindow() override;
  NoticeWindow(const NoticeWindow&) = delete;
  NoticeWindow& operator=(const NoticeWindow&) = delete;

  // Every show and hide replaces the pending hide.
  void show(const std::string& title, const std::string& body,
            std::optional<double> hideAfter) override;
  void hide(double after) override;

  presence::Panel& model() { return model_; }
  CanvasWindow& window() { return window_; }

 private:
  CanvasWindow window_;
  presence::Panel model_;
};

}  // namespace orvanel::app::gtk
