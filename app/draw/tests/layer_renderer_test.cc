// Smooth bitmaps (the pill's glow lobes) are drawn as copies scaled to whole pixels and
// placed at whole pixels of whatever surface they land on: plain, with a device scale, in a
// group under a clip, in a window's offset buffer. They must land where the layer's frame
// says, within half a pixel, and look like the bitmap scaled exactly.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/draw/layer.h"
#include "app/draw/layer_renderer.h"

namespace orvanel::app::draw {
// Named, so its helpers keep apart from the other tests of the unity build.
namespace smooth_bitmap_tests {

constexpr double kScale = 2;
constexpr int kWidth = 200, kHeight = 120;  // pixels; the canvas is 100 × 60 points

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface newSurface(int width = kWidth, int height = kHeight) {
  return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
}

std::shared_ptr<Image> solidSquare(int pixels) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0, 0, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return std::make_shared<Image>(surface);
}

// A canvas holding one smooth bitmap layer with `frame` (points, y up).
std::shared_ptr<Layer> canvasWith(const std::shared_ptr<Image>& image, const Rect& frame, double opacity) {
  auto root = std::make_shared<Layer>("canvas");
  root->anchor = {0, 0};
  root->setFrame({0, 0, kWidth / kScale, kHeight / kScale});
  auto bitmap = std::make_shared<Layer>("bitmap");
  bitmap->anchor = {0, 0};
  bitmap->setFrame(frame);
  bitmap->contents = image;
  bitmap->contentsSmooth = true;
  bitmap->opacity = opacity;
  root->add(bitmap);
  return root;
}

// The ways a canvas reaches pixels: each draws `root` into `surface` (kWidth × kHeight).
struct Target {
  const char* name;
  std::function<void(cairo_surface_t* surface, Layer& root)> draw;
};

const Target kTargets[] = {
    {"a plain surface scaled by the context",
     [](cairo_surface_t* surface, Layer& root) {
       cairo_t* cr = cairo_create(surface);
       cairo_scale(cr, kScale, kScale);
       drawLayerTree(cr, root, kHeight / kScale, kScale, true, 0);
       cairo_destroy(cr);
     }},
    {"a surface with a device scale",
     [](cairo_surface_t* surface, Layer& root) {
       Surface scaled = newSurface();
       cairo_surface_set_device_scale(scaled.get(), kScale, kScale);
       cairo_t* cr = cairo_create(scaled.get());
       drawLayerTree(cr, root, kHeight / kScale, kScale, true, 0);
       cairo_destroy(cr);
       cairo_t* copy = cairo_create(surface);
       cairo_surface_set_device_scale(scaled.get(), 1, 1);
       cairo_set_source_surface(copy, scaled.get(), 0, 0);
       cairo_paint(copy);
       cairo_destroy(copy);
     }},
    {"a group under a clip at an odd offset",
     [](cairo_surface_t* surface, Layer& root) {
       cairo_t* cr = cairo_create(surface);
       cairo_scale(cr, kScale, kScale);
       cairo_rectangle(cr, 3.5, 7.5, 90, 50);
       cairo_clip(cr);
       cairo_push_group(cr);
       drawLayerTree(cr, root, kHeight / kScale, kScale, true, 0);
       cairo_pop_group_to_source(cr);
       cairo_paint(cr);
       cairo_destroy(cr);
     }},
    {"a window buffer starting inside the window",
     [](cairo_surface_t* surface, Layer& root) {
       // Pixels (11, 7) onwards of the window, with a device scale, as a toolkit's
       // buffer for a damaged area.
       Surface buffer = newSurface(kWidth - 11, kHeight - 7);
       cairo_surface_set_device_scale(buffer.get(), kScale, kScale);
       cairo_surface_set_device_offset(buffer.get(), -11, -7);
       cairo_t* cr = cairo_create(buffer.get());
       drawLayerTree(cr, root, kHeight / kScale, kScale, true, 0);
       cairo_destroy(cr);
       cairo_t* copy = cairo_create(surface);
       cairo_surface_set_device_scale(buffer.get(), 1, 1);
       cairo_surface_set_device_offset(buffer.get(), 0, 0);
       cairo_set_source_surface(copy, buffer.get(), 11, 7);
       cairo_paint(copy);
       cairo_destroy(copy);
     }},
};

struct PixelBox {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // [x1, x2) × [y1, y2)
};

PixelBox paintedBox(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  PixelBox box{kWidth, kHeight, 0, 0};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (data[y * stride + 4 * x + 3] == 0) continue;
      box.x1 = std::min(box.x1, x), box.y1 = std::min(box.y1, y);
      box.x2 = std::max(box.x2, x + 1), box.y2 = std::max(box.y2, y + 1);
    }
  }
  return box;
}

int alphaAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  return cairo_image_surface_get_data(surface)[y * cairo_image_surface_get_stride(surface) + 4 * x + 3];
}

TEST(SmoothBitmaps, LandOnTheWholePixelsNearestTheirFrameOnEverySurface) {
  // 20.3 × 10.15 points at (10.3, 50.2 − 10.15) y up: pixels 20.6 to 61.2 across and, y down,
  // 19.6 to 39.9.
  const Rect frame{10.3, 60 - 19.6 / kScale - 10.15, 20.3, 10.15};
  const PixelBox expected{21, 20, 61, 40};
  for (const Target& target : kTargets) {
    SCOPED_TRACE(target.name);
    auto root = canvasWith(solidSquare(16), frame, 1);
    Surface surface = newSurface();
    target.draw(surface.get(), *root);
    const PixelBox box = paintedBox(surface.get());
    EXPECT_EQ(box.x1, expected.x1);
    EXPECT_EQ(box.y1, expected.y1);
    EXPECT_EQ(box.x2, expected.x2);
    EXPECT_EQ(box.y2, expected.y2);
    EXPECT_EQ(alphaAt(surface.get(), 40, 30), 255) << "the inside is the bitmap's, undimmed";
  }
}

TEST(SmoothBitmaps, LookLikeTheBitmapScaledExactly) {
  // A glow lobe at a fractional frame and opacity, against the same bitmap drawn at the
  // exact frame with a bilinear filter.
  const std::shared_ptr<Image> glow = radialGlow(128, Color{0.36, 0.55, 1, 1}, {0.52, 0.2, 0}, {0, 0.35, 1});
  const Rect frame{12.37, 7.81, 61.3, 27.45};
  Surface exact = newSurface();
  {
    cairo_t* cr = cairo_create(exact.get());
    cairo_scale(cr, kScale, kScale);
    cairo_translate(cr, frame.x, kHeight / kScale - frame.y - frame.height);
    cairo_scale(cr, frame.width / glow->width(), frame.height / glow->height());
    cairo_set_source_surface(cr, glow->surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr, 0.85);
    cairo_destroy(cr);
    cairo_surface_flush(exact.get());
  }
  for (const Target& target : kTargets) {
    SCOPED_TRACE(target.name);
    auto root = canvasWith(glow, frame, 0.85);
    Surface surface = newSurface();
    target.draw(surface.get(), *root);
    cairo_surface_flush(surface.get());
    const unsigned char* a = cairo_image_surface_get_data(surface.get());
    const unsigned char* e = cairo_image_surface_get_data(exact.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    int worst = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth * 4; ++x) worst = std::max(worst, std::abs(int(a[y * stride + x]) - int(e[y * stride + x])));
    }
    EXPECT_LE(worst, 6);
  }
}

TEST(SmoothBitmaps, ScaledCopiesHaveTheSizeAskedForWhileOthersComeAndGo) {
  const std::shared_ptr<Image> glow = radialGlow(128, Color{1, 0.48, 0.78, 1}, {0.52, 0.2, 0}, {0, 0.35, 1});
  for (int round = 0; round < 3; ++round) {
    for (int height = 40; height < 80; ++height) {
      const int width = round == 1 ? 64 : 128;
      cairo_surface_t* copy = glow->scaledCopy(width, height);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(cairo_image_surface_get_width(copy), width);
      EXPECT_EQ(cairo_image_surface_get_height(copy), height);
      // The middle of a lobe is its brightest part, at any size.
      cairo_surface_flush(copy);
      const unsigned char* data = cairo_image_surface_get_data(copy);
      EXPECT_GT(data[(height / 2) * cairo_image_surface_get_stride(copy) + 4 * (width / 2) + 3], 100);
    }
  }
  EXPECT_EQ(glow->scaledCopy(0, 10), nullptr);
}

}  // namespace smooth_bitmap_tests
}  // namespace orvanel::app::draw
