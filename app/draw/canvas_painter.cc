// Frames of a layer canvas over stored pictures of its unchanging layers.
#include "app/draw/canvas_painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <cairo.h>

#include "app/draw/rects.h"

namespace orvanel::app::draw {
namespace {

// A 64-bit hash of everything a layer draws, taken eight bytes at a time.
class Fingerprint {
 public:
  // A tail of one to seven bytes is zero-padded and its length joins the top byte of the word, so
  // "ab" and "ab" followed by a zero byte hash differently. An empty range mixes nothing, so
  // callers add a length or a flag of their own.
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      mix(word);
    }
    if (i < size) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, size - i);
      mix(word ^ (static_cast<std::uint64_t>(size - i) << 56));
    }
  }
  // The bit pattern is hashed, not the numeric value: 0.0 and -0.0 count as different, which costs
  // at most a needless redraw.
  void add(double value) {
    std::uint64_t word;
    std::memcpy(&word, &value, 8);
    mix(word);
  }
  void add(bool value) { mix(value ? 1 : 2); }
  void add(std::uint64_t value) { mix(value); }
  void add(const void* pointer) { add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer))); }
  // The length goes first so that neighbouring strings cannot trade characters: "ab" then "c"
  // differs from "a" then "bc".
  void add(const std::string& text) {
    add(static_cast<std::uint64_t>(text.size()));
    add(text.data(), text.size());
  }
  void add(const Color& c) {
    add(c.r), add(c.g), add(c.b), add(c.a);
  }
  void add(const Point& p) { add(p.x), add(p.y); }
  // All six numbers of an element are hashed, whatever its op uses. That is sound because Path
  // fills elements by aggregate initialisation, which zeroes the unused ones.
  void add(const Path& path) {
    add(static_cast<std::uint64_t>(path.elements().size()));
    for (const Path::Element& e : path.elements()) {
      add(static_cast<std::uint64_t>(e.op));
      add(e.v, sizeof e.v);
    }
  }
  // The presence flag keeps an unset value apart from a set one; without it, an unset fill
  // followed by a stroke could hash like a fill followed by no stroke.
  template <typename T>
  void addOptional(const std::optional<T>& value) {
    add(value.has_value());
    if (value) add(*value);
  }
  std::uint64_t value() const { return hash_; }

 private:
  // For a given word each step is reversible (the multiplier is odd), so two hashes that already
  // differ stay different when fed the same words. The shift folds high bits back down, and the
  // order of the words matters.
  void mix(std::uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
    hash_ ^= hash_ >> 29;
  }
  std::uint64_t hash_ = 14695981039346656037ull;
};

// Declared ahead because a mask is hashed as a whole layer from within addOwnProperties(), which
// addLayer() itself calls.
void addLayer(Fingerprint& print, Layer& layer, double now);

// Everything `layer` draws at `now` (presentation values) but its sublayers.
void addOwnProperties(Fingerprint& print, Layer& layer, double now) {
  print.add(layer.presentedPosition(now));
  const Rect bounds = layer.presentedBounds(now);
  print.add(bounds.x), print.add(bounds.y), print.add(bounds.width), print.add(bounds.height);
  print.add(layer.anchor);
  const Transform t = layer.presentedTransform(now);
  // Transform is six doubles with no padding between them, so its raw bytes can be hashed
  // directly.
  print.add(&t, sizeof t);
  print.add(layer.cornerRadius);
  print.add(layer.masksToBounds);
  print.addOptional(layer.background);
  print.addOptional(layer.path);
  print.addOptional(layer.fill);
  print.addOptional(layer.stroke);
  print.add(layer.lineWidth);
  print.add(layer.roundJoins);
  print.add(layer.roundCaps);
  print.add(layer.gradient.has_value());
  if (layer.gradient) {
    const Gradient& g = *layer.gradient;
    print.add(g.radial);
    // The counts of colours and locations mark where one list ends and the next begins.
    print.add(static_cast<std::uint64_t>(g.colors.size()));
    for (const Color& c : g.colors) print.add(c);
    print.add(static_cast<std::uint64_t>(g.locations.size()));
    for (double at : g.locations) print.add(at);
    print.add(g.start), print.add(g.end);
  }
  // Bitmaps are never changed once made, so the bitmap itself names its pixels.
  print.add(static_cast<const void*>(layer.contents.get()));
  print.add(layer.contentsAspectFit);
  print.add(layer.contentsSmooth);
  print.add(layer.text.has_value());
  if (layer.text) {
    print.add(layer.text->text);
    print.add(layer.text->size);
    print.add(layer.text->medium);
    print.add(layer.text->color);
    print.add(layer.text->truncateTail);
    print.add(layer.text->alignRight);
  }
  print.add(static_cast<bool>(layer.mask));
  // The mask goes in with its own visibility and sublayers, so a change or an animation anywhere
  // inside it alters the print of the layer it masks.
  if (layer.mask) addLayer(print, *layer.mask, now);
  print.add(layer.shadow.color);
  print.add(layer.shadow.opacity);
  print.add(layer.shadow.radius);
  print.add(layer.shadow.offset);
  print.addOptional(layer.shadow.path);
  print.add(static_cast<std::uint64_t>(layer.sublayers().size()));
}

// Whether the renderer draws `layer` at `now`; its visibility joins `print`.
bool addVisibility(Fingerprint& print, Layer& layer, double now) {
  print.add(layer.hidden);
  // A hidden layer adds just this flag, so changes made to it while hidden leave the print alone
  // and cause no redraw.
  if (layer.hidden) return false;
  const double opacity = layer.presentedOpacity(now);
  print.add(opacity);
  return opacity > 0;
}

// Everything `layer` and its sublayers draw at `now`.
void addLayer(Fingerprint& print, Layer& layer, double now) {
  if (!addVisibility(print, layer, now)) return;
  addOwnProperties(print, layer, now);
  for (const std::shared_ptr<Layer>& child : layer.sublayers()) addLayer(print, *child, now);
}

// The matrix from a layer's own coordinates to its parent's, as the renderer applies it.
cairo_matrix_t layerMatrix(const cairo_matrix_t& parent, Layer& layer, double now) {
  const Point position = layer.presentedPosition(now);
  const Rect bounds = layer.presentedBounds(now);
  const Transform t = layer.presentedTransform(now);
  cairo_matrix_t m = parent;
  cairo_matrix_translate(&m, position.x, position.y);
  cairo_matrix_t own;
  cairo_matrix_init(&own, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_matrix_multiply(&m, &own, &m);
  cairo_matrix_translate(&m, -layer.anchor.x * bounds.width - bounds.x, -layer.anchor.y * bounds.height - bounds.y);
  return m;
}

struct Box {
  // The limits start inside out, so empty() holds until the first point is added and that point
  // sets all four.
  double x1 = HUGE_VAL, y1 = HUGE_VAL, x2 = -HUGE_VAL, y2 = -HUGE_VAL;
  bool empty() const { return x1 > x2; }
  void add(double x, double y) {
    x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
  }
};

// Where `layer` and its sublayers can leave paint, in the canvas's coordinates.
void addReach(Box& box, const cairo_matrix_t& parent, Layer& layer, double now) {
  if (layer.hidden || layer.presentedOpacity(now) <= 0) return;
  const cairo_matrix_t m = layerMatrix(parent, layer, now);
  const Rect bounds = layer.presentedBounds(now);
  double outset = 0;
  if (layer.stroke) outset = std::max(outset, layer.lineWidth / 2);
  if (layer.shadow.opacity > 0) {
    // The blur is given twice its radius plus two points, and the larger offset is allowed for on
    // every side. The default radius 3 and offset (0, -3) give 2 · 3 + 2 + 3 = 11 points.
    outset = std::max(outset, 2 * layer.shadow.radius + 2 + std::max(std::fabs(layer.shadow.offset.x),
                                                                      std::fabs(layer.shadow.offset.y)));
  }
  const double corners[4][2] = {{-outset, -outset},
                                {bounds.width + outset, -outset},
                                {-outset, bounds.height + outset},
                                {bounds.width + outset, bounds.height + outset}};
  // All four corners are mapped because the y flip or a rotation changes which of them ends up
  // outermost.
  for (const auto& corner : corners) {
    double x = corner[0], y = corner[1];
    cairo_matrix_transform_point(&m, &x, &y);
    box.add(x, y);
  }
  // Sublayers count in full even where masksToBounds would cut them, so the box may be larger than
  // the paint.
  for (const std::shared_ptr<Layer>& child : layer.sublayers()) addReach(box, m, *child, now);
}

// What one walk of the tree gathers. The vectors `reached`, `boxes` and `movingPrints` run in
// parallel, one entry for each moving layer met, in drawing order. `moving` is a reference, so the
// caller's list must outlive the survey.
struct Survey {
  Survey(const std::vector<const Layer*>& moving, double now) : moving(moving), now(now) {}
  const std::vector<const Layer*>& moving;
  double now;
  Fingerprint print;
  std::vector<const Layer*> reached;
  std::vector<const Layer*> holders;
  std::vector<Rect> boxes;
  std::vector<std::uint64_t> movingPrints;
  bool inPlace = true;
};

// Walks the layers as the renderer draws them; whether `layer` holds or is a moving layer.
bool surveyLayer(Survey& survey, const cairo_matrix_t& parent, Layer& layer) {
  // Visibility joins the static print even for a moving layer. Equal prints therefore imply the
  // same reached layers, which damage() relies on when it pairs entries by index.
  if (!addVisibility(survey.print, layer, survey.now)) return false;
  // The walk stops at a moving layer: its subtree goes into a print of its own, and the static
  // print receives just its address, which fixes its identity and place in the order.
  if (std::find(survey.moving.begin(), survey.moving.end(), &layer) != survey.moving.end()) {
    survey.print.add(static_cast<const void*>(&layer));
    survey.reached.push_back(&layer);
    Box box;
    addReach(box, parent, layer, survey.now);
    // A point more on every side for antialiasing and the bitmap filter's reach.
    survey.boxes.push_back(box.empty() ? Rect{} : Rect{box.x1 - 1, box.y1 - 1, box.x2 - box.x1 + 2, box.y2 - box.y1 + 2});
    Fingerprint own;
    addLayer(own, layer, survey.now);
    survey.movingPrints.push_back(own.value());
    return true;
  }
  addOwnProperties(survey.print, layer, survey.now);
  const cairo_matrix_t m = layerMatrix(parent, layer, survey.now);
  // Remembers where this subtree's holders begin, so that the layer can be inserted ahead of them
  // once its children are known. If A contains B and B contains a moving layer, B is stored first
  // and A then goes in before it, giving A, B.
  const std::size_t holdersBefore = survey.holders.size();
  bool holds = false;
  // The recursive call stands left of the || so that it runs for every child; the other way round,
  // the children after the first holder would be missing from the print.
  for (const std::shared_ptr<Layer>& child : layer.sublayers()) holds = surveyLayer(survey, m, *child) || holds;
  if (!holds) return false;
  survey.holders.insert(survey.holders.begin() + static_cast<std::ptrdiff_t>(holdersBefore), &layer);
  if (!drawsInPlace(layer, layer.presentedOpacity(survey.now))) survey.inPlace = false;
  return true;
}

// An empty rectangle yields the other one unchanged. Otherwise {0, 0, 0, 0} joined with {50, 10,
// 20, 20} would stretch to the origin and cover 70 × 30.
Rect unite(const Rect& a, const Rect& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const double x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
  return {x1, y1, std::max(a.x + a.width, b.x + b.width) - x1, std::max(a.y + a.height, b.y + b.height) - y1};
}

// The smallest rectangle (points, y down) holding every pixel of `picture` with any paint;
// empty for a transparent picture.
Rect paintedBox(cairo_surface_t* picture, double scale) {
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  int x1 = w, y1 = h, x2 = -1, y2 = -1;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, row + 4 * x, 4);
      // ARGB32 is premultiplied, so a fully transparent pixel is zero in all four channels and one
      // comparison settles it.
      if (pixel == 0) continue;
      x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
    }
  }
  if (x2 < 0) return {};
  // The found columns and rows are inclusive, hence the + 1: columns 10 to 19 at scale 2 give x =
  // 5 and a width of 5 points.
  return {x1 / scale, y1 / scale, (x2 + 1 - x1) / scale, (y2 + 1 - y1) / scale};
}

void clearClip(cairo_t* cr) {
  cairo_save(cr);
  // The source operator writes the transparent colour over the old pixels; the default one would
  // blend it and leave them as they were.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

CanvasPainter::CanvasPainter(double width, double height) : width_(width), height_(height) {}

CanvasPainter::~CanvasPainter() { dropPictures(); }

void CanvasPainter::dropPictures() {
  for (cairo_surface_t* picture : pictures_) {
    if (picture) cairo_surface_destroy(picture);
  }
  pictures_.clear();
  pictureBoxes_.clear();
  havePictures_ = false;
}

// Changes nothing in the painter, so damage() and paint() can each take a survey without
// disturbing the other. The canvas matrix maps a layer's y to height − y: on a canvas 40 points
// high, y = 10 becomes 30.
CanvasPainter::Frame CanvasPainter::survey(Layer& root, const std::vector<const Layer*>& moving, double now) const {
  Survey survey(moving, now);
  cairo_matrix_t canvas;
  cairo_matrix_init_translate(&canvas, 0, height_);
  cairo_matrix_scale(&canvas, 1, -1);
  surveyLayer(survey, canvas, root);
  Frame frame;
  frame.fingerprint = survey.print.value();
  frame.inPlace = survey.inPlace;
  frame.reached = std::move(survey.reached);
  frame.holders = std::move(survey.holders);
  frame.boxes = std::move(survey.boxes);
  frame.movingPrints = std::move(survey.movingPrints);
  return frame;
}

// Compares with the frame of the previous damage() call, not with the last one painted, and each
// call replaces that frame. The rectangles returned must therefore be redrawn, since the next call
// will not report them again.
std::vector<Rect> CanvasPainter::damage(Layer& root, const std::vector<const Layer*>& moving, double now,
                                        double alpha) {
  Frame frame = survey(root, moving, now);
  const bool whole = !asked_ || alpha != askedAlpha_ || !frame.inPlace || frame.fingerprint != askedFrame_.fingerprint;
  std::vector<Rect> rects;
  if (whole) {
    rects.push_back({0, 0, width_, height_});
  } else if (alpha > 0) {
    // The same static picture with the same moving layers: only they changed, if anything.
    for (std::size_t i = 0; i < frame.reached.size(); ++i) {
      const Rect& before = askedFrame_.boxes[i];
      const Rect& after = frame.boxes[i];
      if (frame.movingPrints[i] == askedFrame_.movingPrints[i] && sameRect(before, after)) continue;
      // The union covers the place the layer left, which must be repainted without it, as well as
      // the place it now takes.
      const Rect area = unite(before, after);
      if (area.width > 0 && area.height > 0) rects.push_back(area);
    }
  }
  asked_ = true;
  askedFrame_ = std::move(frame);
  askedAlpha_ = alpha;
  return rects;
}

// The picture count is one more than the number of reached moving layers: with two of them,
// picture 0 lies beneath the first, 1 between them and 2 above the last.
void CanvasPainter::drawPictures(Layer& root, const Frame& frame, double scale, double now) {
  dropPictures();
  const int pw = static_cast<int>(std::lround(width_ * scale)), ph = static_cast<int>(std::lround(height_ * scale));
  CanvasPart part{frame.reached, frame.holders, false, 0};
  for (std::size_t run = 0; run <= frame.reached.size(); ++run) {
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    // One failure gives up all the pictures. `havePictures_` then stays false and paint() draws
    // the whole tree instead.
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(picture);
      dropPictures();
      return;
    }
    // With the device scale set, the picture is drawn in points here and later placed at (0, 0) in
    // points, while holding `scale` pixels per point.
    cairo_surface_set_device_scale(picture, scale, scale);
    cairo_t* cr = cairo_create(picture);
    part.index = static_cast<int>(run);
    const bool drew = drawLayerTreePart(cr, root, height_, scale, now, part);
    cairo_destroy(cr);
    cairo_surface_flush(picture);
    const Rect box = drew ? paintedBox(picture, scale) : Rect{};
    // A run without paint keeps its slot as null, so that picture numbers still match run numbers.
    if (box.width <= 0) {
      cairo_surface_destroy(picture);
      picture = nullptr;
    }
    pictures_.push_back(picture);
    pictureBoxes_.push_back(box);
  }
  havePictures_ = true;
  picturesFingerprint_ = frame.fingerprint;
  picturesScale_ = scale;
  ++picturesDrawn_;
}

void CanvasPainter::paint(cairo_t* cr, Layer& root, const std::vector<const Layer*>& moving, double scale,
                          double now, double alpha) {
  // Leaves the pictures and the last fingerprint as they are, so a canvas that reappears unchanged
  // can use them at once.
  if (alpha <= 0) {
    clearClip(cr);
    return;
  }
  const Frame frame = survey(root, moving, now);
  // If successive frames have the static prints A, B, B, B, the first two are drawn whole, the
  // third builds the pictures and already uses them, and the fourth just composites them.
  if (frame.inPlace && (!havePictures_ || picturesFingerprint_ != frame.fingerprint || picturesScale_ != scale)) {
    dropPictures();
    // While the static layers change from frame to frame (an animation of theirs), stored
    // pictures would be drawn for nothing: they are drawn once a frame repeats the last.
    if (painted_ && lastFingerprint_ == frame.fingerprint) drawPictures(root, frame, scale, now);
  }
  painted_ = true;
  // Set after the comparison above, which needs the print of the previous frame.
  lastFingerprint_ = frame.fingerprint;
  const bool stored = frame.inPlace && havePictures_;
  // The alpha applies to the canvas as a whole.
  const bool group = alpha < 1;
  // At full alpha the first picture replaces the old pixels outright; otherwise they are
  // cleared first.
  const bool replaceWithFirst = stored && !group && pictures_[0];
  if (!replaceWithFirst) clearClip(cr);
  // Layers are composed at full strength in the group and faded once at the end; fading each by
  // itself would let lower layers show through upper ones.
  if (group) cairo_push_group(cr);
  if (!stored) {
    drawLayerTree(cr, root, height_, scale, true, now);
  } else {
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    // The clip is read in points, like the picture boxes, so pictures outside the area being
    // redrawn can be skipped.
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    CanvasPart part{frame.reached, frame.holders, true, 0};
    for (std::size_t run = 0; run < pictures_.size(); ++run) {
      if (run == 0 && replaceWithFirst) {
        cairo_save(cr);
        // Painted over the whole clip rather than just its box, because the picture's transparent
        // pixels must also erase what the last frame left there.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, pictures_[0], 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
      } else if (const Rect& box = pictureBoxes_[run];
                 pictures_[run] && box.x < cx2 && box.y < cy2 && box.x + box.width > cx1 && box.y + box.height > cy1) {
        // Only where the picture has paint.
        cairo_save(cr);
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        cairo_clip(cr);
        cairo_set_source_surface(cr, pictures_[run], 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      // Each moving layer goes directly above the picture of the same number, which keeps the
      // tree's stacking order; the last picture has none after it.
      if (run < frame.reached.size()) {
        part.index = static_cast<int>(run);
        drawLayerTreePart(cr, root, height_, scale, now, part);
      }
    }
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
}

}  // namespace orvanel::app::draw
