// Layer: the retained drawing tree of the on-screen models. A layer has a frame in its
// parent (position, bounds and anchor), opacity, a transform, visibility, a corner radius,
// a background, a path with fill and stroke, a gradient, a bitmap, a line of text, a mask
// and a shadow, and keyed animations of its properties on the loop's clock. Coordinates
// grow upwards, as the models' own do; the renderer flips them once at the canvas.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/draw/animation.h"
#include "platform/geometry/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace orvanel::app::draw {

using platform::Point;
using platform::Rect;

struct Color {
  double r = 0, g = 0, b = 0, a = 1;
  constexpr Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  friend bool operator==(const Color&, const Color&) = default;
};

// A path of lines, quadratic curves, rounded rectangles and ellipses.
class Path {
 public:
  enum class Op { kMove, kLine, kQuad, kClose, kRoundedRect, kEllipse };
  struct Element {
    Op op;
    double v[6];
  };
  void moveTo(double x, double y) { elements_.push_back({Op::kMove, {x, y}}); }
  void lineTo(double x, double y) { elements_.push_back({Op::kLine, {x, y}}); }
  void quadTo(double x, double y, double cx, double cy) { elements_.push_back({Op::kQuad, {x, y, cx, cy}}); }
  void close() { elements_.push_back({Op::kClose, {}}); }
  void addRoundedRect(const Rect& r, double radius) {
    elements_.push_back({Op::kRoundedRect, {r.x, r.y, r.width, r.height, radius}});
  }
  void addRect(const Rect& r) { addRoundedRect(r, 0); }
  void addEllipse(const Rect& r) { elements_.push_back({Op::kEllipse, {r.x, r.y, r.width, r.height}}); }
  static Path roundedRect(const Rect& r, double radius) {
    Path path;
    path.addRoundedRect(r, radius);
    return path;
  }
  const std::vector<Element>& elements() const { return elements_; }
  bool empty() const { return elements_.empty(); }

 private:
  std::vector<Element> elements_;
};

struct Gradient {
  bool radial = false;
  std::vector<Color> colors;
  std::vector<double> locations;  // empty: evenly spaced
  Point start{0.5, 0};            // unit coordinates of the bounds
  Point end{0.5, 1};
};

struct Shadow {
  Color color{0, 0, 0, 1};
  double opacity = 0;
  double radius = 3;
  Point offset{0, -3};
  std::optional<Path> path;
};

// A line of text drawn in the bounds, vertically centred, truncated at its head unless
// `truncateTail`, set from the left edge unless `alignRight`.
struct TextContent {
  std::string text;
  double size = 13;
  bool medium = false;
  Color color;
  bool truncateTail = false;
  bool alignRight = false;
};

// A bitmap shared between layers.
class Image {
 public:
  explicit Image(cairo_surface_t* surface);  // takes the reference
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  cairo_surface_t* surface() const { return surface_; }
  int width() const;
  int height() const;

  // The bitmap scaled to `width` × `height` pixels with a bilinear filter; null when it
  // cannot be made. The last few sizes asked for are kept, so a bitmap drawn at the same
  // pixel size frame after frame is scaled once. The image keeps the copy. Main thread only.
  cairo_surface_t* scaledCopy(int width, int height) const;

 private:
  struct Scaled {
    int width = 0, height = 0;
    cairo_surface_t* surface = nullptr;
  };
  static constexpr std::size_t kScaledKept = 24;

  cairo_surface_t* surface_;
  mutable std::vector<Scaled> scaled_;  // the most recently used last
};

// A layer's drawing is its public fields; a field added here that changes what is drawn
// joins CanvasPainter's fingerprint of a layer, or stored pictures would miss its changes.
class Layer {
 public:
  explicit Layer(std::string name = "") : name(std::move(name)) {}

  std::string name;
  Point position;
  Rect bounds;  // origin and size
  Point anchor{0.5, 0.5};
  double opacity = 1;
  bool hidden = false;
  Transform transform;
  double cornerRadius = 0;
  bool masksToBounds = false;
  std::optional<Color> background;
  std::optional<Path> path;
  std::optional<Color> fill;
  std::optional<Color> stroke;
  double lineWidth = 1;
  bool roundJoins = false;
  bool roundCaps = false;
  std::optional<Gradient> gradient;
  std::shared_ptr<Image> contents;
  bool contentsAspectFit = false;
  // The bitmap holds only smooth gradients, with no detail a plain bilinear sampling could
  // lose at any size; drawn that way, it costs a fraction of the filtered scaling. Where
  // the layer is not rotated, it is drawn as a copy scaled to whole pixels of the target and
  // placed at whole pixels (at most half a pixel from its frame), which the image keeps for
  // the next frames.
  bool contentsSmooth = false;
  std::optional<TextContent> text;
  std::shared_ptr<Layer> mask;
  Shadow shadow;

  void setFrame(const Rect& frame);
  Rect frame() const;
  void add(std::shared_ptr<Layer> child) { sublayers_.push_back(std::move(child)); }
  // Takes `child` out of the sublayers; a layer that is not one is ignored.
  void remove(const Layer* child) {
    std::erase_if(sublayers_, [child](const std::shared_ptr<Layer>& layer) { return layer.get() == child; });
  }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }

  // Adds `animation` under `key` at clock time `now`, replacing one of that key. A basic
  // animation without `from` starts from the presentation value at `now`.
  void addAnimation(const std::string& key, Animation animation, double now);
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  // The keys of the animations still running at `now`, sorted; finished ones are dropped.
  std::vector<std::string> animationKeys(double now);
  bool hasAnimation(const std::string& key, double now);

  // Presentation values at `now`: the model values with every running animation applied.
  double presentedOpacity(double now) const;
  Point presentedPosition(double now) const;
  Rect presentedBounds(double now) const;
  Transform presentedTransform(double now) const;

 private:
  AnimValue presented(const std::string& keyPath, const AnimValue& model, double now) const;

  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::map<std::string, Animation> animations_;
  std::vector<std::string> order_;  // keys in the order they were added
};

}  // namespace orvanel::app::draw
