// pill_frame: what the pill costs to draw and to keep around.
//
//   pill_frame frame [MARK_PNG]  the working pill with a 40-character caption on a virtual
//                                clock: each frame advances 1/60 s (the animation step runs
//                                on its timer) and redraws the 920 x 300 canvas at scale 2 as
//                                the pill's window does every 60 Hz frame (the areas that
//                                changed, over stored pictures); side by side, one
//                                cairo_paint of a colour at alpha 0.5 over a cleared surface
//                                of the same size. Prints µs per frame, µs per fill, the
//                                ratio and the frame's share of a 16.7 ms frame budget.
//                                PILL_FRAME_ROUNDS sets the rounds of 30 frames (20).
//   pill_frame idle [SECONDS]    on $DISPLAY: a bare GLib loop with an empty 0.05 s timer,
//                                then a hidden pill after prepare() in its GTK window on the
//                                app's loop (no hover poll and no 60 Hz timer: nothing to
//                                hover or animate),
//                                each for SECONDS (20); prints each one's CPU time as a
//                                share of one core.
#include <sys/resource.h>

#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/presence_views.h"
#include "app/draw/canvas_painter.h"
#include "app/draw/fake_screens.h"
#include "app/presence/glow_pill.h"
#include "app/draw/layer_renderer.h"
#include "app/presence/panel_host.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;
using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void clearFill(cairo_t* cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

int frameCost(const std::string& markPath) {
  constexpr int kScale = 2;
  constexpr int kWidth = static_cast<int>(presence::GlowPill::kCanvasWidth) * kScale;
  constexpr int kHeight = static_cast<int>(presence::GlowPill::kCanvasHeight) * kScale;
  FakeMainLoop loop;
  draw::FakeScreens screens({draw::plainScreen({0, 0, 1280, 800}, 1)});
  ports::SilentSounds sounds;
  presence::HeadlessPanelHost host;
  presence::GlowPillOptions options;
  options.markPath = markPath;
  presence::GlowPill pill(loop, screens, sounds, host, options);
  pill.set(ports::PillMode::kWorking, std::string(40, 'w').replace(0, 8, "Opening "), presence::GlowPill::kLinger);
  if (!pill.animating()) {
    std::fprintf(stderr, "pill_frame: the working pill does not animate\n");
    return 1;
  }

  cairo_surface_t* frameSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_surface_t* fillSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* frame = cairo_create(frameSurface);
  cairo_t* fill = cairo_create(fillSurface);
  cairo_scale(frame, kScale, kScale);

  // One 60 Hz frame of the pill's window: the clock moves on, the timer runs the animation
  // step, the window asks the painter what changed and redraws only that, as GTK does for
  // the areas queued for drawing: clipped to them, over its stored pictures.
  draw::CanvasPainter painter(presence::GlowPill::kCanvasWidth, presence::GlowPill::kCanvasHeight);
  const std::vector<const draw::Layer*> moving = pill.movingLayers();
  long long damagedPixels = 0;
  const auto drawFrame = [&] {
    loop.advance(orvanel::seconds(1.0 / 60));
    const std::vector<draw::Rect> areas = painter.damage(pill.canvas(), moving, pill.now(), pill.presentedAlpha());
    if (areas.empty()) return;
    cairo_save(frame);
    for (const draw::Rect& area : areas) {
      const double x = std::floor(area.x), y = std::floor(area.y);
      cairo_rectangle(frame, x, y, std::ceil(area.x + area.width) - x, std::ceil(area.y + area.height) - y);
      damagedPixels += static_cast<long long>((std::ceil(area.x + area.width) - x) * (std::ceil(area.y + area.height) - y) *
                                              kScale * kScale);
    }
    cairo_clip(frame);
    painter.paint(frame, pill.canvas(), moving, kScale, pill.now(), pill.presentedAlpha());
    cairo_restore(frame);
    cairo_surface_flush(frameSurface);
  };
  const auto paintFill = [&] {
    cairo_set_source_rgba(fill, 0.2, 0.4, 0.8, 0.5);
    cairo_paint(fill);
    cairo_surface_flush(fillSurface);
  };

  for (int i = 0; i < 60; ++i) drawFrame();  // past the fade-in
  damagedPixels = 0;
  const int kRounds = std::getenv("PILL_FRAME_ROUNDS") ? std::atoi(std::getenv("PILL_FRAME_ROUNDS")) : 20;
  constexpr int kPerRound = 30;
  Clock::duration frames{}, fills{};
  for (int round = 0; round < kRounds; ++round) {
    const auto a = Clock::now();
    for (int i = 0; i < kPerRound; ++i) drawFrame();
    const auto b = Clock::now();
    frames += b - a;
    Clock::duration spent{};
    for (int i = 0; i < kPerRound; ++i) {
      clearFill(fill);
      const auto c = Clock::now();
      paintFill();
      spent += Clock::now() - c;
    }
    fills += spent;
  }
  const double perFrame = microseconds(frames) / (kRounds * kPerRound);
  const double perFill = microseconds(fills) / (kRounds * kPerRound);
  const double ratio = perFrame / perFill;
  std::printf("pill frame (working, 40-char caption, 920x300 at scale 2): %.1f us per frame\n", perFrame);
  std::printf("fill (cairo_paint at alpha 0.5, 920x300 ARGB32):           %.1f us per fill\n", perFill);
  std::printf("stored pictures drawn %d times\n", painter.picturesDrawn());
  std::printf("redrawn per frame: %.0f of %d pixels (the areas that changed)\n",
              static_cast<double>(damagedPixels) / (kRounds * kPerRound), kWidth * kHeight);
  std::printf("ratio %.2f (goal <= 5.0: %s); frame budget share %.2f %% of 16.7 ms\n", ratio,
              ratio <= 5.0 ? "met" : "NOT met", perFrame / 16667.0 * 100.0);
  cairo_destroy(frame);
  cairo_destroy(fill);
  cairo_surface_destroy(frameSurface);
  cairo_surface_destroy(fillSurface);
  return 0;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int idleCost(double seconds) {
  // The bare loop first, on a context of its own, before any toolkit exists.
  GMainContext* context = g_main_context_new();
  GSource* timer = g_timeout_source_new(50);
  g_source_set_callback(timer, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(timer, context);
  const auto bareEnd = Clock::now() + std::chrono::duration<double>(seconds);
  double cpu = cpuSeconds();
  auto wall = Clock::now();
  while (Clock::now() < bareEnd) g_main_context_iteration(context, TRUE);
  const double bareShare = (cpuSeconds() - cpu) / std::chrono::duration<double>(Clock::now() - wall).count();
  g_source_destroy(timer);
  g_source_unref(timer);
  g_main_context_unref(context);

  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "pill_frame: cannot open display\n");
    return 1;
  }
  GlibMainLoop loop;
  gtk::GtkScreens screens;
  gtk::PillView view(screens);
  ports::SilentSounds sounds;
  presence::GlowPill pill(loop, screens, sounds, view.window(), presence::GlowPillOptions{});
  view.attach(pill);
  pill.prepare();
  // Settle whatever prepare() started before measuring.
  const auto settle = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < settle) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    loop.iterate(false);
    g_usleep(5000);
  }
  if (pill.animating() || pill.polling() || pill.shown()) {
    std::fprintf(stderr, "pill_frame: expected a hidden pill with its hover poll and 60 Hz timer stopped\n");
    return 1;
  }
  bool done = false;
  loop.runAfter(orvanel::seconds(seconds), [&done] { done = true; });
  cpu = cpuSeconds();
  wall = Clock::now();
  while (!done) loop.iterate(true);
  const double pillShare = (cpuSeconds() - cpu) / std::chrono::duration<double>(Clock::now() - wall).count();
  std::printf("bare GLib loop, empty 0.05 s timer: %.3f %% of one core over %.0f s\n", bareShare * 100, seconds);
  std::printf("hidden pill after prepare():        %.3f %% of one core over %.0f s (goal < 0.5 %%: %s)\n",
              pillShare * 100, seconds, pillShare < 0.005 ? "met" : "NOT met");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "frame") return frameCost(argc > 2 ? argv[2] : "");
  if (mode == "idle") return idleCost(argc > 2 ? std::atof(argv[2]) : 20.0);
  std::fprintf(stderr, "usage: pill_frame frame [MARK_PNG] | idle [SECONDS]\n");
  return 2;
}
