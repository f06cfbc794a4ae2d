// KeyablePanel: the window of every floating panel of the app that must take typing and
// clicks (the pill, the home panel, the onboarding panel, the teaching card). It is a
// GTK 3 toplevel, never a popup or override-redirect window, so that window managers give
// it the keyboard focus: `accept-focus` is true, it is undecorated when borderless, and its
// type hint is one that window managers focus. Everything else (position, size, keep-above,
// content) is set by its owner.
//
// Main thread only; GTK must be initialised first. The window is destroyed with this object.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace orvanel::app::gtk {

class KeyablePanel {
 public:
  explicit KeyablePanel(bool borderless);
  ~KeyablePanel();
  KeyablePanel(const KeyablePanel&) = delete;
  KeyablePanel& operator=(const KeyablePanel&) = delete;

  GtkWindow* window() const;
  // A panel always accepts the keyboard focus, whatever its style.
  static constexpr bool canBecomeKey() { return true; }

  // Shows the panel, raises it and gives it the keyboard focus.
  void makeKey();
  // Shows and raises the panel without taking the keyboard focus from the focused window.
  void orderFront();
  // Hides the panel.
  void orderOut();
  bool visible() const;

 private:
  GtkWidget* window_;
};

}  // namespace orvanel::app::gtk
