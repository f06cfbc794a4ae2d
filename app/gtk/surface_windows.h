// The pages' windows on GTK 3: a toplevel per page that holds one WebKitView, and the
// toolkit that makes both. Closing a window hides it; the object and its page stay.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/gtk/webkit_view.h"
#include "app/surfaces/bridge/window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkGesture GtkGesture;

namespace orvanel::app::gtk {

class GtkSurfaceWindow final : public surfaces::Window {
 public:
  // With an application the window is one of its windows: the application's shortcuts
  // (Ctrl+Q, Ctrl+,) work in it.
  explicit GtkSurfaceWindow(const surfaces::WindowStyle& style, GtkApplication* application = nullptr);
  ~GtkSurfaceWindow() override;
  GtkSurfaceWindow(const GtkSurfaceWindow&) = delete;
  GtkSurfaceWindow& operator=(const GtkSurfaceWindow&) = delete;

  void setContentSize(double width, double height) override;
  void setTitle(const std::string& title) override;
  void show() override;
  void hide() override;
  void centre() override;
  void present() override;
  void orderFrontWithoutFocus() override;
  void lower() override;
  void setLevel(surfaces::WindowLevel level) override;
  void move(double x, double y) override;
  bool isVisible() const override;
  void setContent(surfaces::SurfaceView& view) override;

  GtkWidget* widget() const { return window_; }
  const surfaces::WindowStyle& style() const { return style_; }

 private:
  GtkWidget* window_ = nullptr;
  surfaces::WindowStyle style_;
  unsigned long deleteHandler_ = 0;
  GtkGesture* pressGesture_ = nullptr;
};

class GtkSurfaceToolkit final : public surfaces::SurfaceToolkit {
 public:
  explicit GtkSurfaceToolkit(WebKitViewSetup setup, GtkApplication* application = nullptr)
      : setup_(std::move(setup)), application_(application) {}
  std::unique_ptr<surfaces::Window> makeWindow(const surfaces::WindowStyle& style) override {
    return std::make_unique<GtkSurfaceWindow>(style, application_);
  }
  std::shared_ptr<surfaces::WebView> makeWebView() override { return std::make_shared<WebKitView>(setup_); }

 private:
  WebKitViewSetup setup_;
  GtkApplication* application_;
};

// The main screen's height in GTK's coordinates: the primary monitor (else the first).
double mainScreenHeight();

}  // namespace orvanel::app::gtk
