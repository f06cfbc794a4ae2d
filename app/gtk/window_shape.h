// The shape of a transparent window on an X screen that may have no compositing manager.
// With one, the window's ARGB visual shows what it draws, and its input shape is whole, or
// empty where the window lets clicks through. Without one the X server would show every
// transparent pixel black and take every click inside the window's rectangle, so the
// window's bounding shape (X Shape) and its input shape are cut to the pixels it draws at
// least half opaque, each shown in its colour at full opacity (straightenColors), and the
// input shape is empty where the window lets clicks through.
// The shapes switch when a compositor starts or stops.
//
// Main thread only; GTK must be initialised first.
#pragma once

#include <functional>
#include <memory>
#include <optional>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef struct _cairo_region cairo_region_t;
typedef struct _cairo_surface cairo_surface_t;

namespace orvanel::app::gtk {

// Without a compositor the X server shows the colour a window draws and ignores its alpha,
// so a pixel drawn half transparent (a glow, a shadow, an antialiased edge) shows half dark.
// Gives every pixel of `image` (an ARGB32 image surface, premultiplied as cairo draws) the
// colour it has at full opacity and keeps its alpha, which then only decides whether the
// pixel belongs to the window's shape.
void straightenColors(cairo_surface_t* image);

class WindowShape final {
 public:
  // A part of the window in its points, origin at the top-left, y down.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };

  // `window` is a toplevel and must outlive the shape. `render` draws the window's whole
  // content in its points (origin at the top-left, y down) on a cleared context.
  WindowShape(GtkWidget* window, std::function<void(cairo_t*)> render);
  ~WindowShape();
  WindowShape(const WindowShape&) = delete;
  WindowShape& operator=(const WindowShape&) = delete;

  // Whether clicks go through the whole window. Applies at once when the window exists.
  void setIgnoresMouse(bool ignores);
  // Without a compositor, draws the content offscreen once, keeps that picture and cuts the
  // shapes to it; `within`, when given, is the only part of the window that can hold paint.
  // Returns whether the picture differs from the one kept before (a picture of another part
  // of the window always does). Does nothing and returns false while a compositor shows the
  // screen or before the window is realized.
  bool refresh(std::optional<Area> within = std::nullopt);
  // The content as the last refresh() drew it, to be shown at pictureArea(); null before the
  // first refresh, after one over an empty part and while a compositor shows the screen.
  // Owned by the shape and replaced by the next refresh().
  cairo_surface_t* picture() const { return picture_.get(); }
  Area pictureArea() const { return pictureArea_; }
  // Sets both shapes for the current compositing state (on realize, map and every switch).
  void apply();
  // Whether a compositing manager shows the window's screen now.
  bool composited() const;

 private:
  struct PictureFree {
    void operator()(cairo_surface_t* picture) const;
  };

  static void compositedChanged(void* screen, void* self);
  void setDrawn(cairo_region_t* drawn);

  GtkWidget* window_;
  std::function<void(cairo_t*)> render_;
  bool ignoresMouse_ = true;
  cairo_region_t* drawn_ = nullptr;  // the last cut shape, without a compositor
  std::unique_ptr<cairo_surface_t, PictureFree> picture_;
  Area pictureArea_;
  unsigned long screenHandler_ = 0;
  void* screen_ = nullptr;
};

}  // namespace orvanel::app::gtk
