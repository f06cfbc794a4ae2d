// The painter's frames against whole drawings of the same canvas: stored pictures must not
// change a pixel worth seeing, and a window that redraws only the damage must end up
// showing the whole, current canvas.
#include "app/draw/canvas_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "app/draw/fake_screens.h"
#include "app/presence/glow_pill.h"
#include "app/draw/layer_renderer.h"
#include "app/draw/rects.h"
#include "app/shell/recording_seams.h"

namespace orvanel::app::presence {
namespace {

// Compares what CanvasPainter puts on a surface with a fresh drawing of the same pill at the same
// moment. PillBench supplies a pill on virtual time, PaintedWindow plays the window that keeps its
// pixels, and wholeDrawing() gives the reference, with worstChannel() measuring the gap. One test
// checks the reuse of stored pictures, one the piling up of partial redraws over many frames, and
// one the rectangles damage() returns. Time must stand still between painting and drawing the
// reference, as both read pill.now().
constexpr double kScale = 2;
constexpr int kPixelWidth = static_cast<int>(GlowPill::kCanvasWidth * kScale);
constexpr int kPixelHeight = static_cast<int>(GlowPill::kCanvasHeight * kScale);

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface newSurface() {
  return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPixelWidth, kPixelHeight), cairo_surface_destroy);
}

// The whole canvas drawn afresh, with the window's alpha, as a window without stored
// pictures draws it.
Surface wholeDrawing(GlowPill& pill) {
  Surface surface = newSurface();
  cairo_t* cr = cairo_create(surface.get());
  cairo_scale(cr, kScale, kScale);
  // The layers are gathered in a group so the alpha applies once to the finished picture; applied
  // layer by layer, lower layers would show through upper ones.
  cairo_push_group(cr);
  draw::drawLayerTree(cr, pill.canvas(), GlowPill::kCanvasHeight, kScale, true, pill.now());
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, pill.presentedAlpha());
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  return surface;
}

// The largest difference of any channel of any pixel.
int worstChannel(cairo_surface_t* a, cairo_surface_t* b) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  int worst = 0;
  for (int y = 0; y < kPixelHeight; ++y) {
    // Walks the four bytes of each pixel but not the padding cairo may put at the end of a row,
    // whose contents mean nothing.
    for (int x = 0; x < kPixelWidth * 4; ++x) worst = std::max(worst, std::abs(int(pa[y * sa + x]) - int(pb[y * sb + x])));
  }
  return worst;
}

int paintedPixels(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const unsigned char* p = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  int count = 0;
  for (int y = 0; y < kPixelHeight; ++y) {
    // ARGB32 is a native-endian word with alpha on top, so on a little-endian machine alpha is the
    // fourth byte.
    for (int x = 0; x < kPixelWidth; ++x) count += p[y * stride + 4 * x + 3] != 0;
  }
  return count;
}

// A pill on a fake loop and screen, with its mark.
struct PillBench {
  explicit PillBench(bool notch = false)
      : screens({notch ? notchScreen() : draw::plainScreen({0, 0, 1280, 800}, 1)}),
        sounds(log),
        pill(loop, screens, sounds, host, options()) {}
  static GlowPillOptions options() {
    GlowPillOptions options;
    options.markPath = std::string(ORVANEL_APP_RESOURCES_SOURCE) + "/mark.png";
    return options;
  }
  static draw::Screen notchScreen() {
    draw::Screen screen = draw::plainScreen({0, 0, 1512, 982}, 1);
    screen.topSafeAreaInset = 32;
    // The free areas run from 0 to 656 and from 856 to 1512, leaving a notch 200 wide and 32 high;
    // their y of 950 is 982 − 32, counted from the bottom.
    screen.auxiliaryTopLeftArea = draw::Rect{0, 950, 656, 32};
    screen.auxiliaryTopRightArea = draw::Rect{856, 950, 656, 32};
    return screen;
  }
  void frames(int n) { loop.advance(seconds(n / 60.0)); }

  FakeMainLoop loop;
  draw::FakeScreens screens;
  shell::CallLog log;
  shell::RecordingSounds sounds;
  HeadlessPanelHost host;
  // Built from the members above, so it is declared last: constructed after them and destroyed
  // before them.
  GlowPill pill;
};

// A window over the painter: each frame it redraws only what the painter calls damaged,
// into pixels it keeps from frame to frame.
struct PaintedWindow {
  PaintedWindow() : pixels(newSurface()), painter(GlowPill::kCanvasWidth, GlowPill::kCanvasHeight) {}
  // One frame; how many rectangles were redrawn.
  int frame(GlowPill& pill) {
    const std::vector<const draw::Layer*> moving = pill.movingLayers();
    // Asked once a frame, since each call compares with the one before and takes the new state as
    // known; a second call would lose damage not yet painted.
    const std::vector<draw::Rect> areas = painter.damage(pill.canvas(), moving, pill.now(), pill.presentedAlpha());
    if (areas.empty()) return 0;
    cairo_t* cr = cairo_create(pixels.get());
    cairo_scale(cr, kScale, kScale);
    for (const draw::Rect& area : areas) {
      const double x = std::floor(area.x), y = std::floor(area.y);
      // Rounded outwards to whole points, which at scale 2 are whole pixels, so the clip has no
      // half-covered edge: x 10.4 and width 5.2 become 10 to 16.
      cairo_rectangle(cr, x, y, std::ceil(area.x + area.width) - x, std::ceil(area.y + area.height) - y);
    }
    // The rectangles form one clip, so a single paint() call covers them and pixels outside keep
    // the last frame.
    cairo_clip(cr);
    painter.paint(cr, pill.canvas(), moving, kScale, pill.now(), pill.presentedAlpha());
    cairo_destroy(cr);
    return static_cast<int>(areas.size());
  }
  // The whole canvas, as after an expose of the whole window.
  void paintWhole(GlowPill& pill) {
    cairo_t* cr = cairo_create(pixels.get());
    cairo_scale(cr, kScale, kScale);
    painter.paint(cr, pill.canvas(), pill.movingLayers(), kScale, pill.now(), pill.presentedAlpha());
    cairo_destroy(cr);
  }
  Surface pixels;
  draw::CanvasPainter painter;
};

TEST(CanvasPainter, StoredPicturesDrawWhatAWholeDrawingDraws) {
  struct Case {
    const char* name;
    bool notch;
    std::function<void(PillBench&)> drive;
  };
  const Case cases[] = {
      {"working, gathered into the beam", false,
       [](PillBench& b) {
         b.pill.set(ports::PillMode::kWorking, "Opening the booking page for two", GlowPill::kLinger);
         b.frames(90);
       }},
      {"hearing with a loud voice", false,
       [](PillBench& b) {
         b.pill.set(ports::PillMode::kHearing, "Book a table", GlowPill::kLinger);
         b.pill.micAudio(ports::Audio(4800, std::byte{0x40}));
         b.frames(40);
       }},
      {"typing", false,
       [](PillBench& b) {
         b.pill.set(ports::PillMode::kListening, "Listening\u2026", GlowPill::kLinger);
         b.pill.openTyping();
         b.pill.setFieldText("book a table");
         b.frames(40);
       }},
      {"the notch expanded", true,
       [](PillBench& b) {
         b.pill.prepare();
         b.pill.set(ports::PillMode::kListening, "Listening\u2026", GlowPill::kLinger);
         b.frames(60);
       }},
      {"fading out", false,
       [](PillBench& b) {
         b.pill.set(ports::PillMode::kIdle, "Done", GlowPill::kLinger);
         b.frames(57);  // the fade-out starts at 0.9 s and lasts 0.26 s
         // 57 frames are 0.95 s, so this reaches 0.97 s, 0.07 s into the fade. The two checks
         // below make sure the alpha is in between; at 0 or 1 the case would say nothing about
         // fading.
         b.loop.advance(seconds(0.02));
         EXPECT_GT(b.pill.presentedAlpha(), 0.05);
         EXPECT_LT(b.pill.presentedAlpha(), 0.95);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PillBench bench(test.notch);
    test.drive(bench);
    PaintedWindow window;
    // The first frame draws whole; the second, with nothing moved, from stored pictures.
    window.paintWhole(bench.pill);
    window.paintWhole(bench.pill);
    // Shows that stored pictures were really used; without this, the test could pass by comparing
    // two whole drawings.
    EXPECT_EQ(window.painter.picturesDrawn(), 1);
    const Surface whole = wholeDrawing(bench.pill);
    // Two blank surfaces would match perfectly, so the reference must hold something.
    EXPECT_GT(paintedPixels(whole.get()), 1000);
    // A gap of 2 out of 255 leaves room for the rounding of composing pictures in stages instead
    // of in one go.
    EXPECT_LE(worstChannel(window.pixels.get(), whole.get()), 2);
  }
}

TEST(CanvasPainter, AWindowRedrawingOnlyTheDamageShowsTheCurrentCanvas) {
  // Each step changes the pill, then frames run; after each, the kept pixels must equal a
  // whole drawing of that moment.
  struct Step {
    const char* name;
    std::function<void(GlowPill&)> change;
    int frames;
  };
  // The steps share one pill and one window and build on each other: typing must be open before
  // text is set and closed. Steps with an empty change let running animations go on.
  const Step steps[] = {
      {"working fades in and rises", [](GlowPill& p) { p.set(ports::PillMode::kWorking, "Opening", GlowPill::kLinger); }, 10},
      {"the rise settles", [](GlowPill&) {}, 30},
      {"the beam sweeps", [](GlowPill&) {}, 7},
      {"a longer caption widens the pill", [](GlowPill& p) { p.caption("Opening the booking page"); }, 1},
      {"listening turns the dot red", [](GlowPill& p) { p.set(ports::PillMode::kListening, "Listening\u2026", GlowPill::kLinger); }, 20},
      {"typing opens", [](GlowPill& p) { p.openTyping(); }, 5},
      {"text is typed", [](GlowPill& p) { p.setFieldText("book a table"); }, 1},
      {"typing closes", [](GlowPill& p) { p.closeTyping(); }, 12},
      {"a pinned question", [](GlowPill& p) { p.pin("Your task asks: which one?"); }, 30},
      {"dismissed", [](GlowPill& p) { p.dismiss(); }, 3},
      {"speaking again", [](GlowPill& p) { p.set(ports::PillMode::kSpeaking, "Here you go", GlowPill::kLinger); }, 30},
  };
  PillBench bench;
  PaintedWindow window;
  // The window starts blank, so this first frame lays down the canvas that later frames patch.
  window.frame(bench.pill);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(bench.pill);
    // Each frame is painted, not just the last: an area that damage() misses once stays stale in
    // the kept pixels and can show up in the comparison.
    for (int i = 0; i < step.frames; ++i) {
      bench.frames(1);
      window.frame(bench.pill);
    }
    const Surface whole = wholeDrawing(bench.pill);
    EXPECT_LE(worstChannel(window.pixels.get(), whole.get()), 2);
  }
  EXPECT_GE(window.painter.picturesDrawn(), 3);
}

TEST(CanvasPainter, DamageNamesOnlyWhatChanged) {
  PillBench bench;
  bench.pill.set(ports::PillMode::kWorking, "Opening the booking page", GlowPill::kLinger);
  bench.frames(60);
  draw::CanvasPainter painter(GlowPill::kCanvasWidth, GlowPill::kCanvasHeight);
  GlowPill& pill = bench.pill;
  // Every call here counts as a frame: it moves the baseline, so the order of the checks below
  // matters.
  const auto damage = [&] { return painter.damage(pill.canvas(), pill.movingLayers(), pill.now(), pill.presentedAlpha()); };
  const auto isWhole = [](const std::vector<draw::Rect>& rects) {
    return rects.size() == 1 && draw::sameRect(rects[0], draw::Rect{0, 0, GlowPill::kCanvasWidth, GlowPill::kCanvasHeight});
  };

  EXPECT_TRUE(isWhole(damage())) << "the first frame";
  EXPECT_TRUE(damage().empty()) << "nothing moved";

  bench.frames(1);
  const std::vector<draw::Rect> moved = damage();
  ASSERT_FALSE(moved.empty());
  // The caption's line (y down: the pill spans 8 to 52) is never redrawn for the glow.
  const draw::Rect pill_ = pill.pillFrame();
  // With the pill from 8 to 52, this strip runs from 22 to 38. pillFrame() counts y from the
  // bottom, hence the subtraction from the canvas height.
  const draw::Rect caption{pill_.x + 41, GlowPill::kCanvasHeight - (pill_.y + pill_.height) + 14, pill_.width - 90, 16};
  for (const draw::Rect& area : moved) {
    EXPECT_LT(area.width * area.height, GlowPill::kCanvasWidth * GlowPill::kCanvasHeight / 4);
    const bool overlaps = area.x < caption.x + caption.width && caption.x < area.x + area.width &&
                          area.y < caption.y + caption.height && caption.y < area.y + area.height;
    EXPECT_FALSE(overlaps) << area.x << "," << area.y << " " << area.width << "x" << area.height;
  }

  pill.caption("Opening the booking page again");
  EXPECT_TRUE(isWhole(damage())) << "a new caption";
  // The previous call already took in the caption, so the whole canvas is not due a second time.
  EXPECT_FALSE(isWhole(damage())) << "asked again";
  // The alpha applies to the whole canvas, so a new one can change pixels everywhere.
  EXPECT_TRUE(isWhole(painter.damage(pill.canvas(), pill.movingLayers(), pill.now(), 0.5))) << "a new alpha";
}

}  // namespace
}  // namespace orvanel::app::presence
