// The probe's presence commands with real windows: the GLib loop in real time, the
// display's monitors, and each window announced with its X window id once mapped.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>

#include "app/core/loop/glib_main_loop.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/presence_views.h"
#include "app/gtk/thinking_trace_window.h"
#include "app/presence/home_panel.h"
#include "app/testing/probe/presence_steps.h"
#include "app/testing/probe/probe_windows.h"
#include "app/testing/probe/probe_setup.h"

namespace orvanel::app::probe {

// Runs the presence commands against a real display by putting a GLib loop, GTK screens and a
// driver on the stack and handing them to step runners that know only the driver and a panel host
// or overlay factory. The display check comes first, so a failure returns 1 before any loop or
// window exists. Map callbacks are set before the steps start, so the first mapping is already
// announced. Locals are destroyed in reverse order, which takes the windows down before the
// screens and loop they were built on.
int runHomeWindows(const std::function<int(PresenceDriver&, presence::PanelHost&)>& run) {
  if (!displayOpened()) return 1;
  GlibMainLoop loop;
  gtk::GtkScreens screens;
  PresenceDriver driver{loop, screens, [&loop](double seconds) { waitWithWindows(loop, seconds); }, {}};
  // The app's home window; the page in it is the printed one.
  gtk::CanvasWindow window(gtk::CanvasWindow::Kind::kPanel, screens, presence::kHomeWidth, presence::kHomeHeight);
  window.setIgnoresMouse(false);
  gtk::dressHomeWindow(window);
  window.onMapped = [](unsigned long xid) { printJson(Json{{"event", "window"}, {"role", "home"}, {"xid", xid}}); };
  return run(driver, window);
}

int runThinkingWindows(bool passive, const std::vector<Json>& steps) {
  if (!displayOpened()) return 1;
  GlibMainLoop loop;
  gtk::GtkScreens screens;
  // The empty last member leaves setPointer unset, because the real pointer is used here; calling
  // it would throw std::bad_function_call.
  PresenceDriver driver{loop, screens, [&loop](double seconds) { waitWithWindows(loop, seconds); }, {}};
  gtk::ThinkingTraceWindow view(screens);
  view.window().onMapped = [](unsigned long xid) {
    printJson(Json{{"event", "window"}, {"role", "thinking"}, {"xid", xid}});
  };
  // The card is created inside the step runner, so the view can only be joined to it through this
  // callback.
  return runThinkingSteps(passive, steps, driver, view.window(),
                          [&view](presence::ThinkingTrace& trace) { view.attach(trace); });
}

int runPresenceWindows(const std::string& command, const PillSetup& setup, const std::vector<Json>& steps) {
  if (!displayOpened()) return 1;
  GlibMainLoop loop;
  gtk::GtkScreens screens;
  PresenceDriver driver{loop, screens, [&loop](double seconds) { waitWithWindows(loop, seconds); }, {}};
  // Any command other than "pill" falls through to the cursor run.
  if (command == "pill") {
    gtk::PillView view(screens);
    view.window().onMapped = [](unsigned long xid) {
      printJson(Json{{"event", "window"}, {"role", "pill"}, {"xid", xid}});
    };
    return runPillSteps(setup, steps, driver, view.window(), [&view](presence::GlowPill& pill) { view.attach(pill); });
  }
  std::vector<std::unique_ptr<gtk::CanvasWindow>> kept;
  return runCursorSteps(
      steps, driver,
      [&screens](const draw::Screen& screen) {
        auto window = std::make_unique<gtk::CanvasWindow>(gtk::CanvasWindow::Kind::kOverlay, screens,
                                                          screen.frame.width, screen.frame.height);
        // Copied out because the map callback outlives the screen reference; a screen without a
        // number is announced as 0.
        const int number = screen.number.value_or(0);
        window->onMapped = [number](unsigned long xid) {
          printJson(Json{{"event", "window"}, {"role", "cursor"}, {"screen", number}, {"xid", xid}});
        };
        return window;
      },
      [&loop](presence::AgentCursor& cursor) {
        // Keeps the handler already installed so that the replacement can run it first, and tests
        // it because calling an empty std::function throws.
        auto previous = cursor.onOverlay;
        cursor.onOverlay = [&cursor, &loop, previous](int number) {
          if (previous) previous(number);
          gtk::bindCursorOverlay(*cursor.overlay(number), loop);
        };
      });
}

}  // namespace orvanel::app::probe
