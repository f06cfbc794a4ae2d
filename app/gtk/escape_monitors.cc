// Escape on X11: raw XInput 2 key events for the whole display, and GDK's event handler for
// the app's own windows.
#include "app/gtk/escape_monitors.h"

#include <gtk/gtk.h>

#include "platform/input/x11/x11_raw_input.h"

// Xlib's headers come last and alone (this file is kept out of the unity build): their
// macros (KeyPress, Status, Bool, None) would rewrite the project's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef KeyPress

namespace orvanel::app::gtk {
namespace {

RawKeyRole roleOfKeysym(KeySym keysym) {
  switch (keysym) {
    case XK_Escape:
      return RawKeyRole::kEscape;
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_ISO_Level3_Shift:
      return RawKeyRole::kModifier;
    default:
      return RawKeyRole::kOther;
  }
}

// Whether one of this process's windows has the focus.
bool appWindowActive() {
  GList* windows = gtk_window_list_toplevels();
  bool active = false;
  for (GList* window = windows; window != nullptr && !active; window = window->next) {
    active = gtk_window_is_active(GTK_WINDOW(window->data));
  }
  g_list_free(windows);
  return active;
}

// GDK's own handling, for the events no monitor wants.
void passToGtk(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

constexpr unsigned kModifierMask = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK;

}  // namespace

struct X11EscapeMonitors::Callbacks {
  static void gdkEvent(GdkEvent* event, gpointer data) { static_cast<X11EscapeMonitors*>(data)->localEvent(event); }
};

X11EscapeMonitors::~X11EscapeMonitors() {
  stopGlobal();
  if (localInstalled_) gdk_event_handler_set(passToGtk, nullptr, nullptr);
}

int X11EscapeMonitors::install(ports::EscapeMonitorKind kind, std::function<bool(const ports::KeyPress&)> handler) {
  const int token = nextToken_++;
  monitors_[token] = Monitor{kind, std::move(handler)};
  if (kind == ports::EscapeMonitorKind::kGlobal) {
    startGlobal();
  } else {
    updateLocalHandler();
  }
  return token;
}

void X11EscapeMonitors::remove(int token) {
  monitors_.erase(token);
  if (handlerOf(ports::EscapeMonitorKind::kGlobal) == nullptr) stopGlobal();
  updateLocalHandler();
}

void X11EscapeMonitors::observeLocalEvents(std::function<void(GdkEvent*)> observer) {
  observer_ = std::move(observer);
  updateLocalHandler();
}

void X11EscapeMonitors::updateLocalHandler() {
  const bool wanted = observer_ || handlerOf(ports::EscapeMonitorKind::kLocal) != nullptr;
  if (wanted == localInstalled_) return;
  if (wanted) {
    gdk_event_handler_set(&Callbacks::gdkEvent, this, nullptr);
  } else {
    gdk_event_handler_set(passToGtk, nullptr, nullptr);
  }
  localInstalled_ = wanted;
}

const std::function<bool(const ports::KeyPress&)>* X11EscapeMonitors::handlerOf(ports::EscapeMonitorKind kind) const {
  for (auto it = monitors_.rbegin(); it != monitors_.rend(); ++it) {
    if (it->second.kind == kind) return &it->second.handler;
  }
  return nullptr;
}

void X11EscapeMonitors::startGlobal() {
  if (input_ != nullptr) return;
  // Only an X display has raw events to listen to.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  input_ = platform::input::x11::X11RawInput::acquire(gdk_display_get_name(gdk_display_get_default()));
  if (input_ == nullptr) return;
  keyToken_ = input_->addKeyHandler([this](const platform::input::x11::RawKeyEvent& event) { rawKey(event); });
}

void X11EscapeMonitors::stopGlobal() {
  if (input_ != nullptr) input_->removeKeyHandler(keyToken_);
  input_.reset();
}

void X11EscapeMonitors::rawKey(const platform::input::x11::RawKeyEvent& event) {
  if (!event.press) {
    raw_.release(event.keycode);
    return;
  }
  ports::KeyPress key = raw_.press(event.keycode, roleOfKeysym(event.keysym), event.repeat);
  key.timeMs = event.timeMs;
  // While one of the app's windows has the focus, the local monitor gets the key.
  const auto* handler = handlerOf(ports::EscapeMonitorKind::kGlobal);
  if (handler != nullptr && key.isEscape && !appWindowActive()) (*handler)(key);
}

void X11EscapeMonitors::localEvent(GdkEvent* event) {
  if (observer_) observer_(event);
  const GdkEventType type = event->type;
  if (type == GDK_KEY_RELEASE) localKeysDown_.erase(event->key.hardware_keycode);
  if (type == GDK_KEY_PRESS) {
    ports::KeyPress key;
    key.isEscape = event->key.keyval == GDK_KEY_Escape;
    key.anyModifier = (event->key.state & kModifierMask) != 0;
    key.repeat = !localKeysDown_.insert(event->key.hardware_keycode).second;
    key.window = ports::KeyPress::Window::kNone;
    // GDK gives the X server's time of the event, the clock the raw events carry too.
    key.timeMs = event->key.time;
    if (GtkWidget* widget = gtk_get_event_widget(event)) {
      GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
      key.window = windowKind && GTK_IS_WINDOW(toplevel) ? windowKind(GTK_WINDOW(toplevel))
                                                         : ports::KeyPress::Window::kOther;
    }
    const auto* handler = handlerOf(ports::EscapeMonitorKind::kLocal);
    if (handler != nullptr && (*handler)(key)) return;  // swallowed
  }
  gtk_main_do_event(event);
}

}  // namespace orvanel::app::gtk
