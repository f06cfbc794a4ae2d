// Keyable panels under a real window manager: a borderless panel takes the keyboard focus
// when made key, so a text field in it receives typing, and ordering one front leaves the
// focus where it was. Runs inside a desktop session of its own (tests/x11_session).
#include "app/gtk/keyable_panel.h"
#include "app/gtk/tests/gtk_spin.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>

namespace orvanel::app::gtk {
namespace {

bool isActive(GtkWindow* window) { return gtk_window_is_active(window) != FALSE; }

class KeyablePanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
};

TEST_F(KeyablePanelTest, ABorderlessPanelBecomesKeyAndItsFieldTakesTyping) {
  KeyablePanel panel(/*borderless=*/true);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(panel.window()), entry);
  gtk_widget_show(entry);
  EXPECT_FALSE(gtk_window_get_decorated(panel.window()));
  EXPECT_TRUE(gtk_window_get_accept_focus(panel.window()));

  panel.makeKey();
  ASSERT_TRUE(testing::spinGtkUntil([&] { return isActive(panel.window()); }));
  gtk_widget_grab_focus(entry);
  // A key press delivered to the focused window reaches the field.
  GdkEvent* press = gdk_event_new(GDK_KEY_PRESS);
  press->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(panel.window()))));
  press->key.keyval = GDK_KEY_a;
  press->key.string = g_strdup("a");
  press->key.length = 1;
  gdk_event_set_device(press, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(press);
  gdk_event_free(press);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "a");
}

TEST_F(KeyablePanelTest, OrderingFrontShowsThePanelWithoutTakingTheFocus) {
  KeyablePanel focused(/*borderless=*/false);
  focused.makeKey();
  ASSERT_TRUE(testing::spinGtkUntil([&] { return isActive(focused.window()); }));

  KeyablePanel other(/*borderless=*/true);
  other.orderFront();
  ASSERT_TRUE(testing::spinGtkUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(other.window())) != FALSE; }));
  // Give the window manager the time it would take to move the focus.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(other.visible());
  EXPECT_TRUE(isActive(focused.window()));
  EXPECT_FALSE(isActive(other.window()));

  other.makeKey();
  EXPECT_TRUE(testing::spinGtkUntil([&] { return isActive(other.window()); }));
  other.orderOut();
  EXPECT_FALSE(other.visible());
}

}  // namespace
}  // namespace orvanel::app::gtk
