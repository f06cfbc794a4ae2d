// The probe's `notice` with its real window: a popup that never takes the focus and lets
// clicks through, on the GLib loop in real time, announced with its X window id once mapped.
#include <gtk/gtk.h>

#include "app/core/loop/glib_main_loop.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/presence_views.h"
#include "app/presence/notice_panel.h"
#include "app/presence/notice_view.h"
#include "app/probe/panels_command.h"
#include "app/probe/probe_windows.h"

namespace orvanel::app::probe {

int runNoticeWindows(const std::vector<Json>& steps) {
  if (!displayOpened()) return 1;
  GlibMainLoop loop;
  gtk::GtkScreens screens;
  PresenceDriver driver{
      loop, screens, [&loop](double seconds) { waitWithWindows(loop, seconds); }, {}};
  gtk::CanvasWindow window(gtk::CanvasWindow::Kind::kOverlay, screens, presence::Panel::kWidth,
                           presence::Panel::kHeight);
  // A popup is stacked above managed windows each time it is raised and is never focused.
  window.onMapped = [](unsigned long xid) {
    printJson(Json{{"event", "window"}, {"role", "notice"}, {"xid", xid}});
  };
  return runNoticeSteps(steps, driver, window, [&window](const presence::Panel& panel) {
    window.paint = [&panel](cairo_t* cr) { presence::drawNotice(cr, panel); };
  });
}

}  // namespace orvanel::app::probe
