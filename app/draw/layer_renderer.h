// LayerRenderer: draws a layer tree with cairo into an ARGB image at any scale, and the
// text measurement that goes with it. Text is DejaVu Sans with fixed font options (no
// hinting, grey antialiasing), so widths and pictures do not depend on the machine's font
// configuration. Main thread only (Pango's default font map is not shared across threads).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/draw/layer.h"

typedef struct _cairo cairo_t;

namespace orvanel::app::draw {

// Draws `root` and its sublayers into `cr`, whose user space is the canvas in points with
// y growing downwards, `height` points high. With `presentation` the running animations at
// `now` apply; without, the model values are drawn. `scale` is the pixels per point of the
// target (for shadow blur).
void drawLayerTree(cairo_t* cr, Layer& root, double height, double scale, bool presentation, double now);

// A part of a canvas drawn at the presentation values. The `moving` layers, in drawing
// order, split the other layers into runs: run k is what is drawn after k moving layers
// and before the next. `holders` are the layers that hold moving ones; each must draw in
// place (see drawsInPlace), so that drawing run 0, moving layer 0, run 1, … one over the
// other gives the whole canvas.
struct CanvasPart {
  std::vector<const Layer*> moving;
  std::vector<const Layer*> holders;
  bool movingLayer = false;  // true: moving layer `index` alone; false: run `index`
  int index = 0;
};

// Draws `part` of `root` as drawLayerTree does; whether anything of it was drawn.
bool drawLayerTreePart(cairo_t* cr, Layer& root, double height, double scale, double now, const CanvasPart& part);

// Whether `layer` at `opacity` draws straight into its target rather than through a group
// of its own (it has no mask, no shadow of its content, and full opacity).
bool drawsInPlace(const Layer& layer, double opacity);

// Renders `root` into a transparent `width` × `height` point canvas at `scale`; none when
// the surface cannot be made. With `draw` false the canvas stays transparent.
std::shared_ptr<Image> renderCanvas(Layer& root, double width, double height, double scale, bool draw,
                                    bool presentation, double now);

// PNG bytes of an image; none when it cannot be encoded.
std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image);

// The width in points of one line of `text` in DejaVu Sans of `size` points.
double measureTextWidth(const std::string& text, double size, bool medium);

// A radial glow bitmap: `pixels` square, `color` at the given alphas at the given
// locations from the centre to the edge.
std::shared_ptr<Image> radialGlow(int pixels, const Color& color, const std::vector<double>& alphas,
                                  const std::vector<double>& locations);

// Loads a PNG file and tints its shape with `tint`, keeping its transparency; none when
// the file cannot be read.
std::shared_ptr<Image> loadTintedPNG(const std::string& path, const Color& tint);

}  // namespace orvanel::app::draw
