// CanvasPainter: draws a layer canvas frame after frame the way a window shows it, keeping
// what does not change between frames as stored pictures. The caller names the moving
// layers (those that change every frame, such as the pill's glow lobes and pulsing dot);
// every other layer is drawn once into stored pictures, one for each run of layers between
// two moving ones, and a frame only composites those pictures and draws the moving layers
// between them. The stored pictures are redrawn when anything outside the moving layers
// changes; while such a change animates, frames are drawn whole.
//
// Main thread only, like the renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "app/draw/layer.h"
#include "app/draw/layer_renderer.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace orvanel::app::draw {

class CanvasPainter final {
 public:
  // A canvas of `width` × `height` points.
  CanvasPainter(double width, double height);
  ~CanvasPainter();
  CanvasPainter(const CanvasPainter&) = delete;
  CanvasPainter& operator=(const CanvasPainter&) = delete;

  // The rectangles of the canvas (points, origin at the top-left, y down, as a window
  // counts) whose pixels differ between the frame last asked about and the frame at `now`
  // with `alpha`: empty when nothing changed; the whole canvas the first time and after any
  // change outside the moving layers or of the alpha. A window redraws these.
  std::vector<Rect> damage(Layer& root, const std::vector<const Layer*>& moving, double now, double alpha);

  // Replaces the pixels of `cr` within its clip with the frame at `now`: the canvas at its
  // presentation values, at `alpha`. `cr`'s user space is the canvas in points, y down;
  // `scale` is its pixels per point.
  void paint(cairo_t* cr, Layer& root, const std::vector<const Layer*>& moving, double scale, double now,
             double alpha);

  // How many times the stored pictures were drawn (for tests).
  int picturesDrawn() const { return picturesDrawn_; }

 private:
  // What a frame draws outside the moving layers, and where the moving layers are.
  struct Frame {
    std::uint64_t fingerprint = 0;
    bool inPlace = true;  // every holder of a moving layer draws in place
    std::vector<const Layer*> reached;  // the moving layers the drawing reaches, in order
    std::vector<const Layer*> holders;
    std::vector<Rect> boxes;  // each reached moving layer's reach, y down
    std::vector<std::uint64_t> movingPrints;  // what each reached moving layer draws
  };
  Frame survey(Layer& root, const std::vector<const Layer*>& moving, double now) const;
  void drawPictures(Layer& root, const Frame& frame, double scale, double now);
  void dropPictures();

  double width_, height_;
  // The frame the last damage() answered for.
  bool asked_ = false;
  Frame askedFrame_;
  double askedAlpha_ = 0;
  // The stored pictures: one per run (null when the run draws nothing), and what they show.
  std::vector<cairo_surface_t*> pictures_;
  std::vector<Rect> pictureBoxes_;  // where each picture has paint, in points, y down
  bool havePictures_ = false;
  std::uint64_t picturesFingerprint_ = 0;
  double picturesScale_ = 0;
  // The fingerprint of the last frame painted; pictures are drawn once it holds still.
  bool painted_ = false;
  std::uint64_t lastFingerprint_ = 0;
  int picturesDrawn_ = 0;
};

}  // namespace orvanel::app::draw
