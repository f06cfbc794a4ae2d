// Cairo drawing of the layer tree: shapes, gradients, bitmaps, text, masks and blurred
// shadows.
#include "app/draw/layer_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "app/draw/text_layout.h"

namespace orvanel::app::draw {
namespace {

// Draws a layer tree by walking it depth first with cairo. The public entry points flip the canvas
// so that y grows upwards, then drawLayer places each layer, draws its own content and recurses
// into its sublayers. A layer that needs a mask, a shadow of its content or reduced opacity is
// collected in a cairo group first; others paint straight into the target. One Pass travels by
// reference through the walk, carrying the settings and, when a part is drawn, the count of moving
// layers reached. The remaining functions make, encode and tint bitmaps and measure text with the
// same layout that drawing uses.
constexpr char kFontFamily[] = "DejaVu Sans";

void setColor(cairo_t* cr, const Color& c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

// Adds to the current path without painting it. The radius is held to half the shorter side, so a
// 40 by 20 box with radius 15 gets radius 10 and fully round ends.
void appendRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::max(0.0, std::min(r, std::min(w, h) / 2));
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Without a new sub-path the first arc would be joined by a line to whatever point the path
  // ended at. The straight sides need no calls, because cairo_arc draws a line from the previous
  // arc's end.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Only appends; the caller fills, strokes or measures. The last point is tracked because the
// quadratic case needs its starting point.
void appendPath(cairo_t* cr, const Path& path) {
  double lastX = 0, lastY = 0;
  for (const Path::Element& e : path.elements()) {
    switch (e.op) {
      case Path::Op::kMove:
        cairo_move_to(cr, e.v[0], e.v[1]);
        lastX = e.v[0], lastY = e.v[1];
        break;
      case Path::Op::kLine:
        cairo_line_to(cr, e.v[0], e.v[1]);
        lastX = e.v[0], lastY = e.v[1];
        break;
      case Path::Op::kQuad: {
        // A quadratic as the cubic with the same shape.
        const double x = e.v[0], y = e.v[1], cx = e.v[2], cy = e.v[3];
        // The element holds the end point first, then the control point. Each cubic control lies
        // two thirds of the way from an end towards the quadratic's control: from (0,0) to (6,0)
        // with control (3,3) they are (2,2) and (4,2).
        cairo_curve_to(cr, lastX + 2.0 / 3 * (cx - lastX), lastY + 2.0 / 3 * (cy - lastY), x + 2.0 / 3 * (cx - x),
                       y + 2.0 / 3 * (cy - y), x, y);
        lastX = x, lastY = y;
        break;
      }
      case Path::Op::kClose:
        cairo_close_path(cr);
        break;
      case Path::Op::kRoundedRect:
        appendRoundedRect(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4]);
        break;
      case Path::Op::kEllipse: {
        // A unit circle stretched to the box. The matrix is restored before anyone strokes the
        // path, so the pen is not stretched with it; cairo_restore leaves the path itself in
        // place.
        cairo_save(cr);
        cairo_translate(cr, e.v[0] + e.v[2] / 2, e.v[1] + e.v[3] / 2);
        cairo_scale(cr, e.v[2] / 2, e.v[3] / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_close_path(cr);
        cairo_restore(cr);
        break;
      }
    }
  }
}

// Points are fractions of the w by h box. The caller owns the returned pattern and must destroy
// it.
cairo_pattern_t* gradientPattern(const Gradient& g, double w, double h) {
  cairo_pattern_t* pattern;
  if (g.radial) {
    const double cx = g.start.x * w, cy = g.start.y * h;
    // The end point marks the edge of the circle around the start point.
    const double radius = std::fabs(g.end.x - g.start.x) * w;
    // The radius comes from the horizontal distance alone: start x 0.5 and end x 1 in a box 200
    // wide give 100, whatever the end's y.
    pattern = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
  } else {
    pattern = cairo_pattern_create_linear(g.start.x * w, g.start.y * h, g.end.x * w, g.end.y * h);
  }
  const std::size_t n = g.colors.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Colours without a location are spread evenly by index, so three colours and no locations
    // land at 0, 0.5 and 1. A single colour sits at 0, which avoids dividing by zero.
    const double at = i < g.locations.size() ? g.locations[i] : (n > 1 ? double(i) / double(n - 1) : 0);
    const Color& c = g.colors[i];
    cairo_pattern_add_color_stop_rgba(pattern, at, c.r, c.g, c.b, c.a);
  }
  return pattern;
}

// Blurs the alpha of `source` (an image surface) into a new A8 surface of the same size,
// with three box passes approximating a Gaussian of `sigma` pixels.
cairo_surface_t* blurredAlpha(cairo_surface_t* source, double sigma) {
  // The mapped image is readable until it is unmapped below, so the alpha is copied into floats
  // before that.
  cairo_surface_t* image = cairo_surface_map_to_image(source, nullptr);
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  std::vector<float> a(static_cast<std::size_t>(w) * h), tmp(a.size());
  const cairo_format_t format = cairo_image_surface_get_format(image);
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float alpha = 0;
      if (format == CAIRO_FORMAT_ARGB32) {
        uint32_t pixel;
        // ARGB32 pixels are native-endian 32-bit words, so reading a whole word and shifting finds
        // the alpha on either byte order. Formats other than ARGB32 and A8 leave it at 0.
        std::memcpy(&pixel, data + y * stride + x * 4, 4);
        alpha = static_cast<float>(pixel >> 24);
      } else if (format == CAIRO_FORMAT_A8) {
        alpha = data[y * stride + x];
      }
      a[static_cast<std::size_t>(y) * w + x] = alpha;
    }
  }
  cairo_surface_unmap_image(source, image);
  // The half-width of the box window, about 1.118 times sigma: sigma 4 gives 4, a window of 9
  // pixels. Below a sigma of about 0.45 it rounds to 0 and the alpha is copied unblurred.
  const int box = std::max(0, static_cast<int>(std::lround(sigma * std::sqrt(12.0 / 3 + 1) / 2)));
  // Each pass goes from a to tmp along the rows and back to a down the columns, so the result is
  // in a whatever the number of passes.
  for (int pass = 0; pass < 3 && box > 0; ++pass) {
    for (int y = 0; y < h; ++y) {  // horizontal
      float sum = 0;
      const float* row = &a[static_cast<std::size_t>(y) * w];
      // Fills the window centred on pixel 0. Pixels outside the image count as zero while the
      // divisor stays the full window, so alpha fades towards the edges.
      for (int x = -box; x <= box; ++x) sum += (x >= 0 && x < w) ? row[x] : 0;
      for (int x = 0; x < w; ++x) {
        tmp[static_cast<std::size_t>(y) * w + x] = sum / float(2 * box + 1);
        // Slides the window for the next pixel, which keeps the cost per pixel independent of the
        // blur size. At x 5 with box 2, pixel 3 leaves and pixel 8 enters, giving 4 to 8.
        const int out = x - box, in = x + box + 1;
        if (out >= 0) sum -= row[out];
        if (in < w) sum += row[in];
      }
    }
    for (int x = 0; x < w; ++x) {  // vertical
      float sum = 0;
      for (int y = -box; y <= box; ++y) sum += (y >= 0 && y < h) ? tmp[static_cast<std::size_t>(y) * w + x] : 0;
      for (int y = 0; y < h; ++y) {
        a[static_cast<std::size_t>(y) * w + x] = sum / float(2 * box + 1);
        const int out = y - box, in = y + box + 1;
        if (out >= 0) sum -= tmp[static_cast<std::size_t>(out) * w + x];
        if (in < h) sum += tmp[static_cast<std::size_t>(in) * w + x];
      }
    }
  }
  cairo_surface_t* result = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  unsigned char* out = cairo_image_surface_get_data(result);
  const int outStride = cairo_image_surface_get_stride(result);
  // Rows are addressed by the result's own stride, since cairo may pad them. Clamping absorbs
  // small rounding drift of the running sums before the narrowing to a byte.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[y * outStride + x] =
          static_cast<unsigned char>(std::clamp(std::lround(a[static_cast<std::size_t>(y) * w + x]), 0L, 255L));
  // Cairo must be told that the pixels were written directly, or it may use stale cached contents.
  cairo_surface_mark_dirty(result);
  // The blurred copy lies where the source lies, at the same pixels per unit.
  double dx = 0, dy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(source, &dx, &dy);
  cairo_surface_get_device_scale(source, &sx, &sy);
  cairo_surface_set_device_offset(result, dx, dy);
  cairo_surface_set_device_scale(result, sx, sy);
  return result;
}

// Paints the blurred alpha of `shape` (a popped group) as the shadow's colour.
void paintShadow(cairo_t* cr, cairo_pattern_t* shape, const Shadow& shadow, double scale) {
  cairo_surface_t* surface = nullptr;
  // The surface is borrowed from the pattern, so it is not destroyed here. A pattern without a
  // surface casts no shadow.
  if (cairo_pattern_get_surface(shape, &surface) != CAIRO_STATUS_SUCCESS || !surface) return;
  // The radius as a Gaussian's sigma: half of it, in pixels.
  cairo_surface_t* blurred = blurredAlpha(surface, shadow.radius * scale / 2);
  cairo_pattern_t* mask = cairo_pattern_create_for_surface(blurred);
  cairo_matrix_t matrix;
  // The group's pattern matrix maps user space to its pixels. Copying it puts the blurred mask
  // exactly over the shape before the offset is applied.
  cairo_pattern_get_matrix(shape, &matrix);
  cairo_pattern_set_matrix(mask, &matrix);
  cairo_save(cr);
  // The mask is read in the user space current at cairo_mask, so this translation moves the shadow
  // by its offset, in the layer's own coordinates.
  cairo_translate(cr, shadow.offset.x, shadow.offset.y);
  setColor(cr, shadow.color, shadow.opacity);
  cairo_mask(cr, mask);
  cairo_restore(cr);
  cairo_pattern_destroy(mask);
  cairo_surface_destroy(blurred);
}

// Shared by drawText and measureTextWidth, so measured and drawn text agree. The caller releases
// the layout with g_object_unref. Single paragraph mode keeps newlines from starting new
// paragraphs.
PangoLayout* makeTextLayout(cairo_t* cr, const std::string& text, double size, bool medium) {
  PangoLayout* layout = newTextLayout(cr, text, kFontFamily, medium ? PANGO_WEIGHT_MEDIUM : PANGO_WEIGHT_NORMAL, size);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  return layout;
}

void drawText(cairo_t* cr, const TextContent& text, double w, double h) {
  PangoLayout* layout = makeTextLayout(cr, text.text, text.size, text.medium);
  pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
  // Without truncateTail the start is cut and the end of the text stays visible. Width and
  // ellipsis must be set before the extents are read, as they change them.
  pango_layout_set_ellipsize(layout, text.truncateTail ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_START);
  if (text.alignRight) pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  cairo_save(cr);
  // Pango draws with y downwards while the layers have y upwards, so the box is turned over to
  // keep glyphs upright. The text is then centred: height 20 and a logical height of 14 start it
  // at 3.
  cairo_translate(cr, 0, h);
  cairo_scale(cr, 1, -1);
  setColor(cr, text.color);
  cairo_move_to(cr, 0, (h - double(logical.height) / PANGO_SCALE) / 2);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

// Draws a smooth bitmap whose pixels map onto the target's pixels without rotation or
// mirroring as a copy scaled to whole target pixels, placed at whole pixels: the copy is
// kept with the image, so a bitmap drawn at the same pixel size frame after frame is
// composited without being scaled again. The drawing moves by at most half a pixel. The
// current matrix maps the bitmap's pixels to the canvas; false when it does not qualify.
bool drawOnPixelGrid(cairo_t* cr, const Image& image, double alpha) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // From user space to the pixels of the surface drawn on (a group's or a window's device
  // scale and offset included).
  cairo_surface_t* target = cairo_get_group_target(cr);
  double sx = 1, sy = 1, dx = 0, dy = 0;
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &dx, &dy);
  const double a = m.xx * sx, d = m.yy * sy;
  // Rotated, skewed or mirrored matrices are left to the caller's ordinary scaling; the tolerance
  // lets rounding noise through.
  if (std::fabs(m.xy) > 1e-9 || std::fabs(m.yx) > 1e-9 || a <= 0 || d <= 0) return false;
  const double left = m.x0 * sx + dx, top = m.y0 * sy + dy;
  // The edges are rounded rather than the size, so bitmaps sharing an edge still meet on the same
  // pixel. Left 10.4 and width 20.3 give edges 10 and 31, a copy 21 pixels wide.
  const long x1 = std::lround(left), y1 = std::lround(top);
  const long x2 = std::lround(left + a * image.width()), y2 = std::lround(top + d * image.height());
  constexpr long kLargest = 1 << 14;
  // A size that rounds to nothing, or a side above 16384 pixels, gets no scaled copy. Returning
  // here, before cairo_save, leaves the context as it was.
  if (x2 - x1 < 1 || y2 - y1 < 1 || x2 - x1 > kLargest || y2 - y1 > kLargest) return false;
  cairo_surface_t* scaled = image.scaledCopy(static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
  if (!scaled) return false;
  cairo_save(cr);
  // One user unit is one pixel of the target from here.
  cairo_identity_matrix(cr);
  // The identity matrix removes the user transform but not the surface's device scale, which this
  // cancels.
  cairo_scale(cr, 1 / sx, 1 / sy);
  // Cairo still adds the device offset, so it is subtracted to land the copy's corner on pixel
  // (x1, y1).
  cairo_set_source_surface(cr, scaled, static_cast<double>(x1) - dx, static_cast<double>(y1) - dy);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  return true;
}

// Stretches the bitmap to the box, or with aspectFit uses the smaller scale and centres it: a 100
// by 50 bitmap in a 100 by 100 box keeps scale 1 and gets oy 25. Empty bitmaps and boxes draw
// nothing.
void drawImage(cairo_t* cr, const Image& image, double w, double h, bool aspectFit, bool smooth, double alpha = 1) {
  const double iw = image.width(), ih = image.height();
  if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return;
  double sx = w / iw, sy = h / ih, ox = 0, oy = 0;
  if (aspectFit) {
    const double s = std::min(sx, sy);
    ox = (w - iw * s) / 2, oy = (h - ih * s) / 2;
    sx = sy = s;
  }
  cairo_save(cr);
  // Bitmaps are stored top row first.
  cairo_translate(cr, ox, oy + ih * sy);
  // This flip cancels the one made for the whole tree, which gives drawOnPixelGrid the positive
  // vertical scale it requires for unrotated layers.
  cairo_scale(cr, sx, -sy);
  if (smooth && drawOnPixelGrid(cr, image, alpha)) {
    cairo_restore(cr);
    return;
  }
  cairo_set_source_surface(cr, image.surface(), 0, 0);
  // The filter belongs to the pattern that cairo_set_source_surface has just created, so it has to
  // be set after that call.
  cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// The state of one walk over the tree. It is passed by reference so that the count and the result
// gathered in a sublayer reach the layers drawn after it.
struct Pass {
  Pass(double scale, bool presentation, double now, const CanvasPart* part = nullptr)
      : scale(scale), presentation(presentation), now(now), part(part) {}
  // Pixels per point; used to turn shadow radii into pixels.
  double scale;
  bool presentation;
  // The time at which animated values are read; unused when presentation is false.
  double now;
  // Set: only this part of the tree is drawn (see drawLayerTreePart).
  const CanvasPart* part = nullptr;
  int reached = 0;  // moving layers reached so far
  // Set when drawing a part and something belonging to it is painted.
  bool drew = false;
};

// Declared early because drawSublayers and drawLayer call each other.
void drawLayer(cairo_t* cr, Layer& layer, Pass& pass);

// Must match the conditions in drawOwnContent, because a part's result relies on it: a path with
// neither fill nor stroke, or an empty text, counts as nothing.
bool hasOwnContent(const Layer& layer) {
  return layer.background || layer.gradient || layer.contents || (layer.path && (layer.fill || layer.stroke)) ||
         (layer.text && !layer.text->text.empty());
}

// The layer's own drawing, in its bounds' coordinates, without its sublayers.
void drawOwnContent(cairo_t* cr, Layer& layer, const Rect& bounds) {
  const double w = bounds.width, h = bounds.height;
  if (layer.background) {
    appendRoundedRect(cr, 0, 0, w, h, layer.cornerRadius);
    setColor(cr, *layer.background);
    cairo_fill(cr);
  }
  if (layer.gradient) {
    cairo_pattern_t* pattern = gradientPattern(*layer.gradient, w, h);
    appendRoundedRect(cr, 0, 0, w, h, layer.cornerRadius);
    // The context takes its own reference to the pattern, so ours can be dropped after the fill.
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
  }
  if (layer.contents) drawImage(cr, *layer.contents, w, h, layer.contentsAspectFit, layer.contentsSmooth);
  if (layer.path) {
    if (layer.fill) {
      appendPath(cr, *layer.path);
      setColor(cr, *layer.fill);
      cairo_fill(cr);
    }
    if (layer.stroke) {
      // cairo_fill has consumed the path, so the stroke needs it appended again.
      appendPath(cr, *layer.path);
      setColor(cr, *layer.stroke);
      cairo_set_line_width(cr, layer.lineWidth);
      cairo_set_line_join(cr, layer.roundJoins ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
      // Width and join are set before each stroke, but the cap is set only when round. It is put
      // back so that a later layer in the same context does not inherit it.
      const cairo_line_cap_t cap = cairo_get_line_cap(cr);
      if (layer.roundCaps) cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_stroke(cr);
      cairo_set_line_cap(cr, cap);
    }
  }
  if (layer.text && !layer.text->text.empty()) drawText(cr, *layer.text, w, h);
}

// The clip stays in force until the caller restores the context, so callers draw the layer's own
// content first and save around the call. Later sublayers paint over earlier ones.
void drawSublayers(cairo_t* cr, Layer& layer, const Rect& bounds, Pass& pass) {
  if (layer.masksToBounds) {
    appendRoundedRect(cr, 0, 0, bounds.width, bounds.height, layer.cornerRadius);
    cairo_clip(cr);
  }
  for (const std::shared_ptr<Layer>& child : layer.sublayers()) drawLayer(cr, *child, pass);
}

// The layer's own content and its sublayers, in its bounds' coordinates.
void drawContent(cairo_t* cr, Layer& layer, const Rect& bounds, Pass& pass) {
  drawOwnContent(cr, layer, bounds);
  drawSublayers(cr, layer, bounds, pass);
}

// A radius of zero still counts: it gives a hard-edged shadow.
bool isShadowed(const Layer& layer) { return layer.shadow.opacity > 0 && layer.shadow.color.a > 0; }

// A bitmap and nothing else: its opacity can go straight into the one paint that draws it,
// without a group (the glow lobes, every frame).
bool isLoneBitmap(const Layer& layer) {
  // Opacity per paint equals opacity of the whole only when there is a single paint. With two
  // overlapping paints at half opacity, the lower would show through the upper.
  return layer.contents && !layer.background && !layer.gradient && !layer.path && !(layer.text && !layer.text->text.empty()) &&
         !layer.mask && !isShadowed(layer) && layer.sublayers().empty();
}

// A shadow cast by the shadow's own path, beneath the layer.
void drawPathShadow(cairo_t* cr, Layer& layer, double opacity, const Pass& pass) {
  // The shadow's groups cover only the shape, its offset and the blur's reach, not the
  // whole target.
  cairo_save(cr);
  // Added just to measure its extents; it is cleared afterwards so that it does not become part of
  // the clip.
  appendPath(cr, *layer.shadow.path);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  cairo_new_path(cr);
  // Sigma is half the radius and three box passes spread by three half-widths. At scale 1, radius
  // 10 gives sigma 5, half-width 6 and a spread of 18, inside the reach of 22.
  const double reach = 2 * layer.shadow.radius + 2;
  // Both the unmoved shape, which is the blur's source, and the moved shadow must fit. A shape
  // from 0 to 100 with offset 5 and radius 10 needs -22 to 127.
  const double left = std::min(x1, x1 + layer.shadow.offset.x) - reach;
  const double top = std::min(y1, y1 + layer.shadow.offset.y) - reach;
  const double right = std::max(x2, x2 + layer.shadow.offset.x) + reach;
  const double bottom = std::max(y2, y2 + layer.shadow.offset.y) + reach;
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_clip(cr);
  cairo_push_group(cr);
  appendPath(cr, *layer.shadow.path);
  // Any opaque colour would do, as the blur reads alpha alone.
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_pattern_t* shape = cairo_pop_group(cr);
  // The shadow gets a group of its own so that the layer's opacity can be applied on top of the
  // shadow's.
  cairo_push_group(cr);
  paintShadow(cr, shape, layer.shadow, pass.scale);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, opacity);
  cairo_pattern_destroy(shape);
  cairo_restore(cr);
}

// Layers are matched by address, not by value.
bool listed(const std::vector<const Layer*>& layers, const Layer& layer) {
  return std::find(layers.begin(), layers.end(), &layer) != layers.end();
}

// Draws one layer with its subtree. A hidden or fully transparent layer returns before any
// counting, so when a part is drawn it takes no index and its sublayers are not visited.
void drawLayer(cairo_t* cr, Layer& layer, Pass& pass) {
  if (layer.hidden) return;
  const double opacity = pass.presentation ? layer.presentedOpacity(pass.now) : layer.opacity;
  if (opacity <= 0) return;
  if (pass.part) {
    // A moving layer, or a subtree without one, is drawn whole or not at all; only the
    // layers holding moving ones are walked into.
    const CanvasPart& part = *pass.part;
    const bool moving = listed(part.moving, layer);
    if (moving || !listed(part.holders, layer)) {
      // With sublayers A, M0, B, M1, C, where the M layers move, A is in run 0, B in run 1 and C
      // in run 2. A moving layer takes the count as its own index and then raises it, even when it
      // is not the one wanted.
      const int run = moving ? pass.reached++ : pass.reached;
      if (moving != part.movingLayer || run != part.index) return;
      // A fresh pass without a part draws the whole subtree, with no further matching inside it.
      Pass whole(pass.scale, pass.presentation, pass.now);
      drawLayer(cr, layer, whole);
      pass.drew = true;
      return;
    }
  }
  const Point position = pass.presentation ? layer.presentedPosition(pass.now) : layer.position;
  const Rect bounds = pass.presentation ? layer.presentedBounds(pass.now) : layer.bounds;
  const Transform t = pass.presentation ? layer.presentedTransform(pass.now) : layer.transform;
  cairo_save(cr);
  cairo_translate(cr, position.x, position.y);
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr, &matrix);
  // The anchor point ends up at the position, and the transform turns and scales around it. Bounds
  // of 100 by 40 at origin 0, anchored at 0.5, 0.5 and positioned at (200, 100) without a
  // transform, have their corner at (150, 80).
  cairo_translate(cr, -layer.anchor.x * bounds.width - bounds.x, -layer.anchor.y * bounds.height - bounds.y);

  const bool shadowed = isShadowed(layer);
  if (pass.part) {
    // A layer holding moving ones draws in place (the painter checks), so its own drawing
    // belongs to the run it starts in.
    const bool own = !pass.part->movingLayer && pass.reached == pass.part->index;
    if (own && shadowed && layer.shadow.path) drawPathShadow(cr, layer, opacity, pass);
    if (own && hasOwnContent(layer)) {
      drawOwnContent(cr, layer, bounds);
      pass.drew = true;
    }
    // The sublayers are walked even when the layer's own drawing belongs to another run, because
    // the wanted part may lie below and moving layers must be counted.
    drawSublayers(cr, layer, bounds, pass);
    cairo_restore(cr);
    return;
  }
  // Painted outside the layer's group, so the mask does not cut it and the opacity has to be
  // passed along.
  if (shadowed && layer.shadow.path) drawPathShadow(cr, layer, opacity, pass);
  if (isLoneBitmap(layer)) {
    drawImage(cr, *layer.contents, bounds.width, bounds.height, layer.contentsAspectFit, layer.contentsSmooth,
              opacity);
    cairo_restore(cr);
    return;
  }
  // An opaque layer without a mask or a shadow of its content draws straight into the
  // target; only the others need their content as a group.
  if (drawsInPlace(layer, opacity)) {
    drawContent(cr, layer, bounds, pass);
    cairo_restore(cr);
    return;
  }
  // The content is drawn at full strength and faded once as a whole, so overlapping pieces do not
  // show through each other. Popping the group also ends a clip set by masksToBounds, which leaves
  // the shadow unclipped.
  cairo_push_group(cr);
  drawContent(cr, layer, bounds, pass);
  cairo_pattern_t* content = cairo_pop_group(cr);
  if (layer.mask) {
    cairo_push_group(cr);
    // The mask layer is placed in this layer's coordinates and its alpha is used. A hidden mask
    // leaves an empty group and so hides all of the content.
    drawLayer(cr, *layer.mask, pass);
    cairo_pattern_t* mask = cairo_pop_group(cr);
    // The masked result replaces the content, so that the shadow below follows the masked outline.
    cairo_push_group(cr);
    cairo_set_source(cr, content);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_pattern_destroy(content);
    content = cairo_pop_group(cr);
  }
  // Painted before the content so that it lies beneath it. The same opacity is applied to both.
  if (shadowed && !layer.shadow.path) {
    cairo_push_group(cr);
    paintShadow(cr, content, layer.shadow, pass.scale);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
  }
  cairo_set_source(cr, content);
  cairo_paint_with_alpha(cr, opacity);
  cairo_pattern_destroy(content);
  cairo_restore(cr);
}

// Called by cairo for successive chunks of the PNG; closure is the byte vector from encodePNG.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Opacity is a parameter so that callers can test the presented value instead of the model's. A
// shadow with its own path does not matter here, as it is painted separately beneath the layer.
bool drawsInPlace(const Layer& layer, double opacity) {
  return opacity >= 1 && !layer.mask && !(isShadowed(layer) && !layer.shadow.path);
}

void drawLayerTree(cairo_t* cr, Layer& root, double height, double scale, bool presentation, double now) {
  cairo_save(cr);
  // Moves the origin to the bottom edge and turns y upwards: with height 100, a layer point at y 0
  // lands at canvas y 100.
  cairo_translate(cr, 0, height);
  cairo_scale(cr, 1, -1);
  Pass pass(scale, presentation, now);
  drawLayer(cr, root, pass);
  cairo_restore(cr);
}

bool drawLayerTreePart(cairo_t* cr, Layer& root, double height, double scale, double now, const CanvasPart& part) {
  cairo_save(cr);
  cairo_translate(cr, 0, height);
  cairo_scale(cr, 1, -1);
  // Parts are drawn with presentation values, and the pass reports back whether the part painted
  // anything.
  Pass pass(scale, true, now, &part);
  drawLayer(cr, root, pass);
  cairo_restore(cr);
  return pass.drew;
}

std::shared_ptr<Image> renderCanvas(Layer& root, double width, double height, double scale, bool draw,
                                    bool presentation, double now) {
  const int pw = static_cast<int>(std::lround(width * scale)), ph = static_cast<int>(std::lround(height * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  // Cairo reports failure through the status of a returned surface rather than a null pointer, so
  // the failed surface is still destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  if (draw) {
    cairo_t* cr = cairo_create(surface);
    // Lets the tree be drawn in points; at scale 2 a 100 point canvas fills 200 pixels.
    cairo_scale(cr, scale, scale);
    drawLayerTree(cr, root, height, scale, presentation, now);
    cairo_destroy(cr);
  }
  cairo_surface_flush(surface);
  return std::make_shared<Image>(surface);
}

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image) {
  std::vector<std::uint8_t> bytes;
  // A failure part way drops the bytes gathered so far.
  if (!image.surface() || cairo_surface_write_to_png_stream(image.surface(), appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) {
    return std::nullopt;
  }
  return bytes;
}

double measureTextWidth(const std::string& text, double size, bool medium) {
  // The one-pixel surface exists just to give Pango a context. No layout width is set, so the text
  // is neither wrapped nor shortened.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = makeTextLayout(cr, text, size, medium);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return double(logical.width) / PANGO_SCALE;
}

std::shared_ptr<Image> radialGlow(int pixels, const Color& color, const std::vector<double>& alphas,
                                  const std::vector<double>& locations) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  cairo_t* cr = cairo_create(surface);
  const double c = pixels / 2.0;
  cairo_pattern_t* pattern = cairo_pattern_create_radial(c, c, 0, c, c, c);
  // Stops are paired up to the end of the shorter list. The alphas replace the colour's own alpha,
  // which is ignored.
  for (std::size_t i = 0; i < alphas.size() && i < locations.size(); ++i) {
    cairo_pattern_add_color_stop_rgba(pattern, locations[i], color.r, color.g, color.b, alphas[i]);
  }
  // Gradients by default extend their last colour outwards, which would fill the corners of the
  // square; this keeps everything beyond the circle transparent.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_pattern_destroy(pattern);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return std::make_shared<Image>(surface);
}

std::shared_ptr<Image> loadTintedPNG(const std::string& path, const Color& tint) {
  cairo_surface_t* loaded = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(loaded);
    return nullptr;
  }
  const int w = cairo_image_surface_get_width(loaded), h = cairo_image_surface_get_height(loaded);
  cairo_surface_t* tinted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(tinted);
  // Copying into ARGB32 gives the tint one known format. A PNG without transparency becomes fully
  // opaque here, so its whole rectangle is tinted.
  cairo_set_source_surface(cr, loaded, 0, 0);
  cairo_paint(cr);
  // ATOP keeps the destination's alpha and lays the tint over its colour: a pixel at alpha 0.5
  // under an opaque tint takes the tint's colour and stays at 0.5.
  cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
  setColor(cr, tint);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(loaded);
  cairo_surface_flush(tinted);
  return std::make_shared<Image>(tinted);
}

}  // namespace orvanel::app::draw
