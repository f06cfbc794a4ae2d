// The gestures inside the app's own windows while the global listener cannot be installed:
// right Control pressed and released in one of the app's windows is a tap, once the listener
// is installed the same keys count only through it, and the window still gets every key.
// Runs inside a desktop session of its own (tests/x11_session).
#include "app/gtk/gtk_local_input_monitor.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/loop/glib_main_loop.h"
#include "app/gtk/escape_monitors.h"
#include "app/presence/right_command_tap.h"
#include "app/gtk/tests/gtk_spin.h"

namespace orvanel::app::gtk {
namespace {

// A listener that installs only once allowed to, as one would when XInput 2 appears.
class SwitchedListener final : public platform::input::InputListener {
 public:
  explicit SwitchedListener(const bool& allowed) : allowed_(allowed) {}
  bool install(platform::input::InputHandler) override {
    installed_ = installed_ || allowed_;
    return installed_;
  }
  bool installed() const override { return installed_; }

 private:
  const bool& allowed_;
  bool installed_ = false;
};

// Puts a key event of `window` on the display's queue, as the X server would deliver it.
void putKey(GtkWidget* window, bool press, guint keyval, guint16 keycode, std::uint32_t time) {
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = FALSE;
  event->key.time = time;
  event->key.keyval = keyval;
  event->key.hardware_keycode = keycode;
  event->key.is_modifier = 1;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gdk_event_put(event);
  gdk_event_free(event);
}

TEST(LocalInputMonitorTest, RightControlInTheAppsWindowIsATapOnlyWhileNoListenerIsInstalled) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  gtk_widget_show_all(window);
  ASSERT_TRUE(testing::spinGtkUntil([&] { return gtk_widget_get_mapped(window) != FALSE; }));
  int keysSeenByTheWindow = 0;
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer seen) -> gboolean {
                     ++*static_cast<int*>(seen);
                     return FALSE;
                   }),
                   &keysSeenByTheWindow);

  GlibMainLoop loop;
  X11EscapeMonitors monitors;
  GtkLocalInputMonitor local(monitors);
  bool listenerAllowed = false;
  std::vector<std::string> lines;
  presence::RightCommandTap::Seams seams;
  seams.loop = &loop;
  seams.trace = [&lines](std::string_view line) { lines.emplace_back(line); };
  seams.accessibilityTrusted = [] { return false; };
  seams.listener = std::make_unique<SwitchedListener>(listenerAllowed);
  seams.localMonitor = &local;
  presence::RightCommandTap gestures(std::move(seams));
  int taps = 0;
  gestures.onTap = [&taps] { ++taps; };
  gestures.start(false);

  // 105 is right Control's keycode in the server's default keymap.
  putKey(window, true, GDK_KEY_Control_R, 105, 1000);
  putKey(window, false, GDK_KEY_Control_R, 105, 1100);
  ASSERT_TRUE(testing::spinGtkUntil([&] { return taps == 1; })) << "taps " << taps;
  EXPECT_EQ(keysSeenByTheWindow, 1);

  // Left Control is no gesture key.
  putKey(window, true, GDK_KEY_Control_L, 37, 3000);
  putKey(window, false, GDK_KEY_Control_L, 37, 3100);
  ASSERT_TRUE(testing::spinGtkUntil([&] { return keysSeenByTheWindow == 2; }));

  // Once the listener installs (the 2 s retry), the window's own keys no longer count: the
  // listener hears them already.
  listenerAllowed = true;
  ASSERT_TRUE(testing::spinGtkUntil([&] {
    for (const std::string& line : lines) {
      if (line.find("installed") != std::string::npos) return true;
    }
    return false;
  }));
  putKey(window, true, GDK_KEY_Control_R, 105, 9000);
  putKey(window, false, GDK_KEY_Control_R, 105, 9100);
  ASSERT_TRUE(testing::spinGtkUntil([&] { return keysSeenByTheWindow == 3; }));
  for (int turn = 0; turn < 50; ++turn) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(taps, 1);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace orvanel::app::gtk
