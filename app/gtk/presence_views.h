// The GTK views of the on-screen models: each puts a model's canvas into a window, applies
// the model's placement, alpha and click-through, feeds keys back, and does nothing the
// model could do. The pill's and the home panel's windows are keyable panels kept above
// normal windows on every workspace and out of task lists; each cursor overlay is a popup
// covering its monitor. "Ignores mouse events" is an empty input shape. Without a compositor
// each window is shaped to what it draws (see WindowShape).
//
// Main thread only; GTK must be initialised first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/keyable_panel.h"
#include "app/gtk/window_shape.h"
#include "app/presence/agent_cursor.h"
#include "app/draw/canvas_painter.h"
#include "app/presence/glow_pill.h"
#include "app/presence/home_panel.h"
#include "app/draw/layer.h"
#include "app/presence/panel_host.h"
#include "platform/input/x11/x11_key_symbol_log.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

namespace orvanel::app::gtk {

// A window that shows a layer canvas of a fixed size in points.
class CanvasWindow final : public presence::PanelHost {
 public:
  enum class Kind { kPanel, kOverlay };
  // `screens` must outlive the window. `canvas` gives the layer tree to draw, `alpha` the
  // window's alpha now and `clock`, which must outlive the window, the monotonic time the
  // animations are drawn at.
  CanvasWindow(Kind kind, GtkScreens& screens, double width, double height);
  ~CanvasWindow() override;
  CanvasWindow(const CanvasWindow&) = delete;
  CanvasWindow& operator=(const CanvasWindow&) = delete;

  void setCanvas(std::function<draw::Layer*()> canvas, std::function<double()> alpha,
                 const Clock& clock);
  // The part of the canvas (points, y up) worth redrawing each frame; the whole canvas
  // when unset. A full-screen overlay redraws only around its arrow.
  std::function<std::optional<draw::Rect>()> damage;
  // Draws through a CanvasPainter instead: `moving` names the layers that change every
  // frame, the rest is kept as stored pictures, and each frame redraws only what changed.
  void paintWithStoredPictures(std::function<std::vector<const draw::Layer*>()> moving);

  // Fills the window with `material` (standing in for a blurred one) in a shape whose two
  // bottom corners are rounded by `radius`, under whatever the window holds. For windows
  // that hold a page (whose own body is rounded the same way) instead of a canvas.
  void setBackdrop(const draw::Color& material, double radius);

  // Draws the window's content with cairo instead of a layer canvas, in points with the
  // origin at the top-left corner and y down, whenever the window is redrawn.
  std::function<void(cairo_t*)> paint;

  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override;
  void setOrigin(draw::Point origin) override;
  void setContentSize(double width, double height) override;
  void setIgnoresMouse(bool ignores) override;
  void makeKey() override;
  void resignKey() override;
  void setNeedsDisplay() override;

  GtkWindow* window() const;
  GtkWidget* overlay() const { return overlay_; }
  // Called once the window is mapped, with its X window id.
  std::function<void(unsigned long xid)> onMapped;

 private:
  static int draw(GtkWidget* widget, void* cr, void* self);
  static int tick(GtkWidget* widget, void* clock, void* self);
  static void mapped(GtkWidget* widget, void* self);
  void applyInputShape();
  void place();
  // The window's content drawn whole on a cleared context, in points, y down.
  void drawContent(cairo_t* cr, double width, double height) const;
  // One frame of the window into `cr` (the window's own context, or an image standing in
  // for it): through the painter when there is one, else the content whole.
  void drawFrame(GtkWidget* widget, cairo_t* cr) const;
  // Cuts the window's shapes to what it draws when no compositor shows it; returns whether
  // what it draws changed (see WindowShape::refresh).
  bool refreshShape();
  // Whether this frame's draw shows the picture the shape was cut from this frame instead of
  // drawing the content again.
  bool showsPicture(GtkWidget* widget) const;
  // The clock's monotonic time in seconds; 0 before setCanvas.
  double drawTime() const;

  Kind kind_;
  GtkScreens& screens_;
  std::unique_ptr<KeyablePanel> panel_;
  GtkWidget* popup_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* area_ = nullptr;
  double width_, height_;
  draw::Point origin_;
  bool ignoresMouse_ = true;
  unsigned tickId_ = 0;
  std::function<draw::Layer*()> canvas_;
  std::function<double()> alpha_;
  const Clock* clock_ = nullptr;
  std::optional<draw::Rect> lastDamage_;
  std::unique_ptr<draw::CanvasPainter> painter_;
  std::optional<draw::Color> backdrop_;
  double bottomRadius_ = 0;
  std::function<std::vector<const draw::Layer*>()> moving_;
  std::unique_ptr<WindowShape> shape_;
  // The frame on which the shape's picture was drawn; -1 when none was this show.
  std::int64_t pictureFrame_ = -1;
};

// Draws the agent cursor's overlay into the window that hosts it, when that host is a
// CanvasWindow: the overlay's layers at full alpha, animated on `loop`'s monotonic clock,
// redrawing each frame only the square around the arrow. `overlay` and `loop` must outlive
// the window.
void bindCursorOverlay(presence::AgentCursor::Overlay& overlay, MainLoop& loop);

// Gives a home panel's window its material and its rounded bottom corners.
void dressHomeWindow(CanvasWindow& window);

// The pill's window with its typing entry and send button. The entry stands where the model
// draws its field; Return and Escape go to the model as its editing commands; a click on
// the send button sends the field's text.
class PillView {
 public:
  PillView(GtkScreens& screens);
  ~PillView();
  // Connects the model; `pill` must outlive the view.
  void attach(presence::GlowPill& pill);
  CanvasWindow& window() { return window_; }
  GtkWidget* entry() const { return entry_; }
  GtkWidget* sendButton() const { return send_; }

 private:
  static int keyPressed(GtkWidget* widget, void* event, void* self);
  static void changed(GtkWidget* widget, void* self);
  void syncEntry();
  // Gives a key event whose symbol GDK no longer found the symbol its key had when it was
  // pressed, so the field takes the character that was typed.
  void restoreSymbol(void* event) const;

  CanvasWindow window_;
  GtkWidget* entry_;
  GtkWidget* send_;
  // On X11: the symbols keys had when they were pressed (empty elsewhere).
  std::shared_ptr<platform::input::x11::X11KeySymbolLog> keySymbols_;
  presence::GlowPill* pill_ = nullptr;
  bool syncing_ = false;
};

// Reduced motion is GTK's "gtk-enable-animations" being false, now and on every change.
class ReduceMotionSetting {
 public:
  explicit ReduceMotionSetting(std::function<void(bool)> apply);
  ~ReduceMotionSetting();

 private:
  static void changed(void* settings, void* spec, void* self);
  std::function<void(bool)> apply_;
  unsigned long handler_ = 0;
};

}  // namespace orvanel::app::gtk
