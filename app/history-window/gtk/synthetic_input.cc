// Key and close events made up for the History window and dispatched by GTK.
#include "app/history-window/gtk/synthetic_input.h"

#include <gtk/gtk.h>

#include <sstream>
#include <vector>

namespace orvanel::app::history_window {
namespace {

// Builds GDK events by hand and passes them to GTK's main dispatcher, so the window's handlers
// have run by the time a call returns. A key chord is parsed into a modifier mask and a key value,
// then sent as a press and a release; a close request is a single delete event. Each event takes
// its own reference to the GDK window, because freeing the event releases one.
void deliverKey(GdkWindow* window, GdkEventType type, guint keyval, GdkModifierType state) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkDisplay* display = gdk_window_get_display(window);
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  }
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // The first keymap entry supplies the hardware code and group; if the layout cannot produce the
  // key, both stay 0.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                        &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

bool pressKeys(GtkWidget* toplevel, const std::string& keys) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window) return false;
  std::vector<std::string> names;
  std::stringstream stream(keys);
  for (std::string name; std::getline(stream, name, '+');) names.push_back(name);
  if (names.empty()) return false;
  int state = 0;
  // All names but the last must be modifiers: "ctrl+shift+f" sets two mask bits and leaves "f" as
  // the key, while "escape" skips the loop.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (names[i] == "ctrl") {
      state |= GDK_CONTROL_MASK;
    } else if (names[i] == "shift") {
      state |= GDK_SHIFT_MASK;
    } else if (names[i] == "alt") {
      state |= GDK_MOD1_MASK;
    } else {
      return false;
    }
  }
  std::string key = names.back();
  // GDK's key names are case-sensitive, so the lower-case forms would not be found.
  if (key == "escape") key = "Escape";
  if (key == "return") key = "Return";
  const guint keyval = gdk_keyval_from_name(key.c_str());
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return false;
  deliverKey(window, GDK_KEY_PRESS, keyval, static_cast<GdkModifierType>(state));
  deliverKey(window, GDK_KEY_RELEASE, keyval, static_cast<GdkModifierType>(state));
  return true;
}

bool requestClose(GtkWidget* toplevel) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window) return false;
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(window));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
  // True means the request was delivered, not that the window closed: a delete-event handler may
  // have kept it open.
  return true;
}

}  // namespace orvanel::app::history_window
