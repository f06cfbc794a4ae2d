// The app's windows while the modules that own them are not part of the build: plain GTK
// windows that say so (Home, Settings, Work).
//
// Main thread only; GTK must be initialised before any of these is made.
#pragma once

#include <optional>
#include <string>

#include "app/ports/neighbours.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkApplication GtkApplication;

namespace orvanel::app::gtk {

// A titled window with one line of text. Closing it hides it; it is destroyed with this
// object. Given an application, it carries the app's menubar and shortcuts.
class PlaceholderWindow {
 public:
  PlaceholderWindow(GtkApplication* application, const std::string& title, const std::string& text);
  ~PlaceholderWindow();
  PlaceholderWindow(const PlaceholderWindow&) = delete;
  PlaceholderWindow& operator=(const PlaceholderWindow&) = delete;

  void show();
  void hide();
  GtkWindow* window() const;

 private:
  GtkWidget* window_;
};

class PlaceholderHomePanel final : public shell::HomePort {
 public:
  explicit PlaceholderHomePanel(GtkApplication* application)
      : window_(application, "Home", "Home isn't part of this build yet.") {}
  void show() override { window_.show(); }
  void hide() override { window_.hide(); }
  void progress(const std::string&) override {}
  std::optional<shell::Rect> screenRect() const override { return std::nullopt; }
  GtkWindow* window() const { return window_.window(); }

 private:
  PlaceholderWindow window_;
};

class PlaceholderSettingsWindow final : public shell::SettingsPort {
 public:
  explicit PlaceholderSettingsWindow(GtkApplication* application)
      : window_(application, "Orvanel Corvantis Settings", "Settings aren't part of this build yet.") {}
  void show() override { window_.show(); }
  void hide() override { window_.hide(); }

 private:
  PlaceholderWindow window_;
};

class PlaceholderWorkPanel final : public shell::WorkPort {
 public:
  explicit PlaceholderWorkPanel(GtkApplication* application)
      : window_(application, "Work", "Work isn't part of this build yet.") {}
  void show() override { window_.show(); }

 private:
  PlaceholderWindow window_;
};

}  // namespace orvanel::app::gtk
