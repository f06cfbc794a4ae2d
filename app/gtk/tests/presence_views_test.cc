// The pill's window on a real display: its typing field and send button carry the labels
// assistive tools read, the button shows only while typing, and a click on it sends what
// the field holds, trimmed, once. Runs inside a desktop session of its own
// (tests/x11_session).
#include "app/gtk/presence_views.h"

#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
// X11 after the test framework, whose names its macros would clash with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/core/loop/glib_main_loop.h"
#include "app/gtk/tests/gtk_spin.h"

namespace orvanel::app::gtk {
namespace {

std::string accessibleName(GtkWidget* widget) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
  return name ? name : "";
}

bool shownNow(GtkWidget* widget) { return gtk_widget_get_mapped(widget) != FALSE; }

TEST(PillViewTest, TheSendButtonIsLabelledShownWhileTypingAndSendsTheField) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GlibMainLoop loop;
  GtkScreens screens;
  PillView view(screens);
  ports::SilentSounds sounds;
  presence::GlowPill pill(loop, screens, sounds, view.window(), presence::GlowPillOptions{});
  view.attach(pill);
  std::vector<std::string> submitted;
  pill.onSubmit = [&submitted](const std::string& text) { submitted.push_back(text); };

  EXPECT_EQ(accessibleName(view.entry()), "Type a request");
  EXPECT_EQ(accessibleName(view.sendButton()), "Send request");
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(view.sendButton())), ATK_ROLE_PUSH_BUTTON);

  pill.openTyping();
  ASSERT_TRUE(testing::spinGtkUntil([&] { return shownNow(view.sendButton()) && shownNow(view.entry()); }));
  // An empty field sends nothing and stays open.
  gtk_button_clicked(GTK_BUTTON(view.sendButton()));
  EXPECT_TRUE(submitted.empty());
  EXPECT_TRUE(pill.isTyping());

  gtk_entry_set_text(GTK_ENTRY(view.entry()), "  two  words \n");
  gtk_button_clicked(GTK_BUTTON(view.sendButton()));
  EXPECT_EQ(submitted, std::vector<std::string>{"two  words"});
  EXPECT_FALSE(pill.isTyping());
  EXPECT_TRUE(testing::spinGtkUntil([&] { return !shownNow(view.sendButton()) && !shownNow(view.entry()); }));
}

// Keys typed right after the field opens reach it though the loop draws no frame in
// between, as a loop busy with a stream of speech does not: the field is shown and holds the
// window's focus as the opening returns, and gives both up as the closing returns.
TEST(PillViewTest, TheFieldTakesTheFocusAsItOpensWithoutAFrame) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GlibMainLoop loop;
  GtkScreens screens;
  PillView view(screens);
  ports::SilentSounds sounds;
  presence::GlowPill pill(loop, screens, sounds, view.window(), presence::GlowPillOptions{});
  view.attach(pill);
  GtkWindow* window = view.window().window();

  pill.openTyping();
  EXPECT_TRUE(gtk_widget_get_visible(view.entry()));
  EXPECT_EQ(gtk_window_get_focus(window), view.entry());

  pill.closeTyping();
  EXPECT_FALSE(gtk_widget_get_visible(view.entry()));
  EXPECT_NE(gtk_window_get_focus(window), view.entry());
}

// The screens are read once and kept, so the pill's poll does not ask the X server twenty
// times a second; a changed work area is seen once its notice arrives.
TEST(GtkScreensTest, AChangedWorkAreaIsSeen) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkScreens screens;
  const std::vector<draw::Screen> before = screens.screens();
  ASSERT_FALSE(before.empty());
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window root = DefaultRootWindow(display);
  const int width = static_cast<int>(before.front().frame.width);
  const int height = static_cast<int>(before.front().frame.height);
  // The top 60 pixels taken, as a panel along the top edge would.
  const long area[4] = {0, 60, width, height - 60};
  XChangeProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(area), 4);
  XFlush(display);
  EXPECT_TRUE(testing::spinGtkUntil([&] { return screens.screens().front().visibleFrame.height == height - 60; }))
      << "visible height " << screens.screens().front().visibleFrame.height;
}

// Without a compositor a window that is redrawn every frame draws its content once a frame:
// the shape is cut from that picture and the frame shows the same picture, whether the
// content stands still or changes on every frame.
TEST(CanvasWindowTest, WithoutACompositorEachFrameDrawsTheContentOnce) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default())) << "the session runs no compositor";
  struct Case {
    const char* name;
    bool changes;
  };
  for (const Case& c : {Case{"still", false}, Case{"changing every frame", true}}) {
    SCOPED_TRACE(c.name);
    GtkScreens screens;
    CanvasWindow window(CanvasWindow::Kind::kOverlay, screens, 200, 100);
    int drawn = 0;
    window.paint = [&drawn, &c](cairo_t* cr) {
      ++drawn;
      const double shade = c.changes ? (drawn % 2) * 0.5 : 0.5;
      cairo_set_source_rgba(cr, shade, 0.2, 0.2, 1);
      cairo_rectangle(cr, 20, 10, 160, 80);
      cairo_fill(cr);
    };
    int frames = 0;
    gtk_widget_add_tick_callback(
        window.overlay(),
        +[](GtkWidget*, GdkFrameClock*, gpointer counted) -> gboolean {
          ++*static_cast<int*>(counted);
          return G_SOURCE_CONTINUE;
        },
        &frames, nullptr);
    window.orderFront();
    ASSERT_TRUE(testing::spinGtkUntil([&] { return frames >= 2; }));
    const int drawnBefore = drawn, framesBefore = frames;
    ASSERT_TRUE(testing::spinGtkUntil([&] { return frames >= framesBefore + 30; }));
    // One more for a frame that also repaints an exposed window.
    EXPECT_LE(drawn - drawnBefore, frames - framesBefore + 1);
    EXPECT_GE(drawn - drawnBefore, frames - framesBefore - 1) << "the shape follows the content every frame";
    window.orderOut();
  }
}

// Without a compositor nothing blends a see-through material with what lies below, and the
// window is cut to the pixels it draws at least half opaque: the material must still show,
// not be cut away with the whole panel.
TEST(CanvasWindowTest, WithoutACompositorASeeThroughMaterialStillShows) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default())) << "the session runs no compositor";
  GtkScreens screens;
  CanvasWindow window(CanvasWindow::Kind::kPanel, screens, 200, 120);
  window.setBackdrop(draw::Color{0.9, 0.1, 0.1, 0.42}, 24);
  window.orderFront();
  // The screen's pixel at the window's centre, as X shows it.
  const auto centreShowsMaterial = [&] {
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window.window()));
    if (shown == nullptr || !gdk_window_is_viewable(shown)) return false;
    int x = 0, y = 0;
    gdk_window_get_origin(shown, &x, &y);
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(),
                                                  x + gdk_window_get_width(shown) / 2,
                                                  y + gdk_window_get_height(shown) / 2, 1, 1);
    if (pixel == nullptr) return false;
    const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
    const bool red = rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60;
    g_object_unref(pixel);
    return red;
  };
  EXPECT_TRUE(testing::spinGtkUntil(centreShowsMaterial)) << "the panel was cut away";
  window.orderOut();
}

}  // namespace
}  // namespace orvanel::app::gtk
