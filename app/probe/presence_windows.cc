// The probe's presence commands with real windows: the GLib loop in real time, the
// display's monitors, and each window announced with its X window id once mapped.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>

#include "app/core/loop/glib_main_loop.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/presence_views.h"
#include "app/probe/presence_steps.h"
#include "app/probe/probe_setup.h"

namespace orvanel::app::probe {

// Opens GTK on the display, then runs the pill's or the cursor's steps over the real loop and
// screens; any command other than "pill" runs as the cursor. The steps pass time through a wait
// that serves GTK and the loop in turn. The loop and the screens are made first because the
// driver, the windows and the callbacks refer to them until the steps return.
int runPresenceWindows(const std::string& command, const PillSetup& setup, const std::vector<Json>& steps) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "corvantis-probe: cannot open display\n");
    return 1;
  }
  GlibMainLoop loop;
  gtk::GtkScreens screens;
  const auto wait = [&loop](double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Windows redraw every frame, so events are never exhausted: one pass at a time.
    while (std::chrono::steady_clock::now() < end) {
      const bool busy = gtk_events_pending();
      if (busy) gtk_main_iteration_do(FALSE);
      loop.iterate(false);
      // Sleeps 2 ms only when GTK had nothing pending, so an idle wait does not spin and a busy
      // one is not slowed.
      if (!busy) g_usleep(2000);
    }
  };
  PresenceDriver driver{loop, screens, wait, {}};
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
      [&screens](const presence::Screen& screen) {
        auto window = std::make_unique<gtk::CanvasWindow>(gtk::CanvasWindow::Kind::kOverlay, screens,
                                                          screen.frame.width, screen.frame.height);
        // A screen without a number is announced as 0.
        const int number = screen.number.value_or(0);
        window->onMapped = [number](unsigned long xid) {
          printJson(Json{{"event", "window"}, {"role", "cursor"}, {"screen", number}, {"xid", xid}});
        };
        return window;
      },
      [&loop](presence::AgentCursor& cursor) {
        auto previous = cursor.onOverlay;
        // Wraps the handler already set and calls it first, so its work on a new overlay is kept.
        cursor.onOverlay = [&cursor, &loop, previous](int number) {
          if (previous) previous(number);
          presence::AgentCursor::Overlay* overlay = cursor.overlay(number);
          if (auto* window = dynamic_cast<gtk::CanvasWindow*>(&overlay->host())) {
            // The canvas takes its time from the loop's clock, the same one the damage below
            // reads, so both place the cursor for the same timeline.
            window->setCanvas([overlay] { return &overlay->canvas(); }, [] { return 1.0; },
                              [&loop] { return std::chrono::duration<double>(loop.clock().monotonicNow()).count(); });
            window->damage = [overlay, &loop]() -> std::optional<presence::Rect> {
              const double now = std::chrono::duration<double>(loop.clock().monotonicNow()).count();
              const presence::Point at = overlay->cursor().presentedPosition(now);
              // With the cursor at (500, 300) this covers x from 440 to 560 and y from 230 to 350.
              return presence::Rect{at.x - 60, at.y - 70, 120, 120};
            };
          }
        };
      });
}

}  // namespace orvanel::app::probe
