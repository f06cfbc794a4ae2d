// The probe's `notice` with its real window: a popup that never takes the focus and lets
// clicks through, on the GLib loop in real time, announced with its X window id once mapped.
#include <gtk/gtk.h>

#include "app/core/loop/glib_main_loop.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/notice_window.h"
#include "app/testing/probe/panels_command.h"
#include "app/testing/probe/probe_windows.h"

namespace orvanel::app::probe {

int runNoticeWindows(const std::vector<Json>& steps) {
  if (!displayOpened()) return 1;
  GlibMainLoop loop;
  gtk::GtkScreens screens;
  PresenceDriver driver{
      loop, screens, [&loop](double seconds) { waitWithWindows(loop, seconds); }, {}};
  // The app's own notice window: a popup, raised each time it shows, never focused.
  gtk::NoticeWindow notice(loop, screens);
  notice.window().onMapped = [](unsigned long xid) {
    printJson(Json{{"event", "window"}, {"role", "notice"}, {"xid", xid}});
  };
  return runNoticeSteps(steps, driver, notice.model());
}

}  // namespace orvanel::app::probe
