// Window: the toolkit seam of a top-level window that hosts one page. Sizes and places are
// in points, in the screens' coordinates (origin at the bottom-left corner of the main
// screen, y growing upwards). The GTK program implements it; tests and the probe record it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/surfaces/bridge/web_view.h"

namespace orvanel::app::surfaces {

enum class WindowLevel { kNormal, kFloating };

class Window {
 public:
  virtual ~Window() = default;
  virtual void setContentSize(double width, double height) = 0;
  virtual void setTitle(const std::string& title) = 0;
  // Shows the window (mapped, taking the focus as the window manager decides).
  virtual void show() = 0;
  // Hides the window; it keeps its content for the next show. Raises no onClose.
  virtual void hide() = 0;
  virtual void centre() = 0;
  // Shows, raises and makes the window key.
  virtual void present() = 0;
  // Shows and raises the window without taking the focus.
  virtual void orderFrontWithoutFocus() = 0;
  // Puts the window below the other windows.
  virtual void lower() = 0;
  virtual void setLevel(WindowLevel level) = 0;
  // Moves the window's bottom-left corner to (x, y).
  virtual void move(double x, double y) = 0;
  virtual bool isVisible() const = 0;
  // Puts the page's view into the window as its whole content.
  virtual void setContent(SurfaceView& view) = 0;

  // Raised when the user closes the window; the window is hidden already.
  std::function<void()> onClose;
};

// How a window is made: its content size, its title bar and whether the user may resize it.
struct WindowStyle {
  double width = 0;
  double height = 0;
  std::string title;
  // A title bar with close and minimize; false for a borderless window.
  bool titled = true;
  bool resizable = false;
  double minWidth = 0;
  double minHeight = 0;
  // A floating panel that takes typing (shown on every workspace, not in the task bar).
  bool panel = false;
  // A borderless window's drag area: whether a left press at (x, y), in points from the
  // window's bottom-left corner, moves a window of `width` × `height`. Any press in such a
  // window also raises it.
  std::function<bool(double x, double y, double width, double height)> dragArea;
};

// Makes the windows and web views of the pages: GTK in the program, recording ones in tests.
class SurfaceToolkit {
 public:
  virtual ~SurfaceToolkit() = default;
  virtual std::unique_ptr<Window> makeWindow(const WindowStyle& style) = 0;
  virtual std::shared_ptr<WebView> makeWebView() = 0;
};

}  // namespace orvanel::app::surfaces
