// The pictures of the pill and the cursor, rendered headless and compared with reviewed
// golden images. A comparison allows no channel off by more than 8 and at most 0.5 % of
// the pixels off at all; a failing one writes the actual picture and the difference beside
// the test's output. ORVANEL_REGENERATE_GOLDENS=1 (app/presence/tests/goldens/regenerate.sh)
// rewrites the goldens instead, to be reviewed as pictures.
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "app/presence/agent_cursor.h"
#include "app/draw/fake_screens.h"
#include "app/presence/glow_pill.h"
#include "app/draw/layer_renderer.h"
#include "app/presence/thinking_trace.h"
#include "app/presence/notice_panel.h"
#include "app/presence/notice_view.h"
#include "app/shell/recording_seams.h"
#include "app/teach/pixel_loader.h"
#include "app/teach/teach_card_view.h"

namespace orvanel::app::presence {
namespace {

// Drives the pill, cursor, thinking card, notice and loader into fixed states and compares what
// they draw with stored PNG files. A test builds its object on a fake loop, steers it through its
// public calls, renders it to an image and passes that to matchesGolden together with a picture
// name. Time moves by explicit ticks or loop advances, so the order of drive, advance and render
// decides what is in the picture. When the environment asks for regeneration, matchesGolden stores
// the image as the new golden and reports a match, so such a run compares nothing.
bool regenerating() {
  const char* value = std::getenv("ORVANEL_REGENERATE_GOLDENS");
  // The null check comes first because a std::string must not be built from a null pointer. Values
  // such as "0", "true" or an empty string leave the comparison on.
  return value && std::string(value) == "1";
}

// Compares `image` with the golden of that name; false with the reason in `why`.
bool matchesGolden(const draw::Image& image, const std::string& name, std::string& why) {
  const std::string golden = std::string(ORVANEL_PRESENCE_GOLDENS) + "/" + name + ".png";
  if (regenerating()) {
    cairo_surface_write_to_png(image.surface(), golden.c_str());
    return true;
  }
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  // The owner releases the golden on the early returns too. Cairo hands back an error surface
  // rather than null when the PNG can't be read, so the status check below is enough and
  // destroying that surface is allowed.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(expected, cairo_surface_destroy);
  if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
    why = "no golden " + golden;
    return false;
  }
  const int w = image.width(), h = image.height();
  // The pixel loop walks both buffers with the actual image's width and height, so a golden of
  // another size has to be turned away before it.
  if (cairo_image_surface_get_width(expected) != w || cairo_image_surface_get_height(expected) != h) {
    why = "size differs";
    return false;
  }
  cairo_surface_t* actual = image.surface();
  // Cairo may hold back drawing; the flush brings the pixel memory up to date before it is read
  // directly.
  cairo_surface_flush(actual);
  const unsigned char* a = cairo_image_surface_get_data(actual);
  const unsigned char* e = cairo_image_surface_get_data(expected);
  // Rows may be padded, so both images are indexed with their own stride instead of width times
  // four.
  const int sa = cairo_image_surface_get_stride(actual), se = cairo_image_surface_get_stride(expected);
  cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  unsigned char* d = cairo_image_surface_get_data(diff);
  const int sd = cairo_image_surface_get_stride(diff);
  int off = 0, worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int largest = 0;
      for (int c = 0; c < 4; ++c) {
        // The bytes are compared as stored, alpha included. Cairo keeps colour premultiplied, so a
        // colour change in a faint pixel counts for less than the same change in an opaque one.
        largest = std::max(largest, std::abs(int(a[y * sa + x * 4 + c]) - int(e[y * se + x * 4 + c])));
      }
      worst = std::max(worst, largest);
      off += largest > 0;
      // Any difference, even of 1, paints the pixel opaque red. Matching pixels become a dark grey
      // taken from the actual alpha, as a backdrop for finding the place: alpha 255 gives 63, that
      // is 0xff3f3f3f.
      const std::uint32_t mark = largest > 0 ? 0xffff0000u : 0xff000000u | (a[y * sa + x * 4 + 3] / 4 * 0x010101u);
      std::memcpy(d + y * sd + x * 4, &mark, 4);
    }
  }
  // The pixels were written behind Cairo's back, so it has to be told before the surface is used
  // again.
  cairo_surface_mark_dirty(diff);
  // Both limits must hold. The division is by whole numbers: a 920 by 424 picture has 390080
  // pixels and may have 1950 of them off.
  const bool ok = worst <= 8 && off <= w * h / 200;
  if (!ok) {
    const std::string out = std::filesystem::current_path().string() + "/" + name;
    cairo_surface_write_to_png(actual, (out + ".actual.png").c_str());
    cairo_surface_write_to_png(diff, (out + ".diff.png").c_str());
    why = std::to_string(off) + " pixels off, worst channel by " + std::to_string(worst) + "; see " + out +
          ".actual.png and .diff.png";
  }
  cairo_surface_destroy(diff);
  return ok;
}

// A screen with a housing 200 points wide and 32 high: the free areas end at 656 and resume at
// 856, and both fill the strip from 950 up to the top edge at 982.
draw::Screen goldenNotchScreen() {
  draw::Screen screen = draw::plainScreen({0, 0, 1512, 982}, 1);
  screen.topSafeAreaInset = 32;
  screen.auxiliaryTopLeftArea = draw::Rect{0, 950, 656, 32};
  screen.auxiliaryTopRightArea = draw::Rect{856, 950, 656, 32};
  return screen;
}

TEST(PresenceGoldens, PillStatesMatchTheirPictures) {
  struct Case {
    const char* name;
    bool notch;
    std::function<void(GlowPill&)> drive;
  };
  const std::string mark = std::string(ORVANEL_APP_RESOURCES_SOURCE) + "/mark.png";
  const Case cases[] = {
      {"pill-idle", false, [](GlowPill& p) { p.set(ports::PillMode::kIdle, "Done", GlowPill::kLinger); }},
      {"pill-listening", false, [](GlowPill& p) { p.set(ports::PillMode::kListening, "Listening\u2026", GlowPill::kLinger); }},
      {"pill-hearing", false,
       [](GlowPill& p) {
         p.set(ports::PillMode::kHearing, "Book a table", GlowPill::kLinger);
         p.micAudio(ports::Audio(4800, std::byte{0x40}));
         // The loop is not advanced in this test, so the pill's frames are stepped by hand;
         // changing the number of ticks can change the picture.
         for (int i = 0; i < 10; ++i) p.tick();
       }},
      {"pill-working", false,
       [](GlowPill& p) {
         p.set(ports::PillMode::kWorking, "Opening the booking page", GlowPill::kLinger);
         for (int i = 0; i < 30; ++i) p.tick();
       }},
      {"pill-speaking", false, [](GlowPill& p) { p.set(ports::PillMode::kSpeaking, "Here you go", GlowPill::kLinger); }},
      {"pill-typing", false, [](GlowPill& p) { p.openTyping(); }},
      {"notch-collapsed", true, [](GlowPill& p) { p.prepare(); }},
      {"notch-expanded", true,
       [](GlowPill& p) {
         p.prepare();
         // Set before the mode changes. No time passes between that change and the rendering, so
         // the picture can't count on an animation running to its end.
         p.setReduceMotion(true);
         p.set(ports::PillMode::kListening, "Listening\u2026", GlowPill::kLinger);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeMainLoop loop;
    draw::FakeScreens screens({test.notch ? goldenNotchScreen() : draw::plainScreen({0, 0, 1280, 800}, 1)});
    shell::CallLog log;
    shell::RecordingSounds sounds(log);
    HeadlessPanelHost host;
    GlowPillOptions options;
    options.markPath = mark;
    GlowPill pill(loop, screens, sounds, host, options);
    test.drive(pill);
    const std::shared_ptr<draw::Image> image = draw::renderCanvas(pill.canvas(), 460, 150, 2, true, false, pill.now());
    // A missing image ends the whole test, later cases included, before it is dereferenced. A
    // mismatch is only an EXPECT, so the remaining cases still run and leave their own pictures.
    ASSERT_TRUE(image);
    std::string why;
    EXPECT_TRUE(matchesGolden(*image, test.name, why)) << why;
  }
}

TEST(PresenceGoldens, TheCursorMatchesItsPicture) {
  FakeMainLoop loop;
  draw::FakeScreens screens({draw::plainScreen({0, 0, 120, 120}, 1)});
  AgentCursor cursor(loop, screens, [](const draw::Screen&) { return std::make_unique<HeadlessPanelHost>(); });
  cursor.move({50, 60}, [] {});
  loop.advance(seconds(0.1));  // lands; the press's effects are animations, not the model
  // The time 0.1 is written out to match the advance above; change the two together.
  const std::shared_ptr<draw::Image> image =
      draw::renderCanvas(cursor.overlay(1)->canvas(), 120, 120, 2, true, false, 0.1);
  ASSERT_TRUE(image);
  std::string why;
  EXPECT_TRUE(matchesGolden(*image, "cursor", why)) << why;
}

TEST(PresenceGoldens, TheThinkingCardMatchesItsPictures) {
  struct Case {
    const char* name;
    const char* status;  // none: still running
    double after;        // seconds after the finish
  };
  // With a null status finish is not called and the third number goes unused. The other two cases
  // differ in the time after finish, 1 and 3 seconds, to catch the card before and after it folds.
  const Case cases[] = {{"thinking-running", nullptr, 0},
                        {"thinking-finished", "done", 1},
                        {"thinking-folded", "failed", 3.0}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeMainLoop loop;
    draw::FakeScreens screens({draw::plainScreen({0, 0, 1280, 800}, 1)});
    HeadlessPanelHost host;
    ThinkingTrace trace(loop, screens, host, true);
    trace.begin(ThinkingTrace::kDefaultHeader);
    for (const char* line : {"click at 1,2", "click at 3,4", "looking",
                             "typing hello into the search field of the "
                             "booking page that is far too long to fit"}) {
      trace.step(line);
    }
    loop.advance(seconds(42.9));
    if (test.status) {
      trace.finish(test.status);
      loop.advance(seconds(test.after));
    }
    // Read after the last advance, so that the picture has the card's size in its final state.
    const draw::Rect frame = trace.frame();
    const std::shared_ptr<draw::Image> image =
        draw::renderCanvas(trace.canvas(), frame.width, frame.height, 2, true, false, trace.now());
    ASSERT_TRUE(image);
    std::string why;
    EXPECT_TRUE(matchesGolden(*image, test.name, why)) << why;
  }
}

TEST(PresenceGoldens, TheNoticeMatchesItsPictureGrownToItsBodyAndCutAtTheEighthLine) {
  FakeMainLoop loop;
  draw::FakeScreens screens({draw::plainScreen({0, 0, 1280, 800}, 1)});
  HeadlessPanelHost window;
  // No line counter is passed, so the body is measured in the notice's own font. Its 40 repeats
  // make 840 characters, far more than eight lines hold.
  Panel notice(loop, screens, window);
  std::string body;
  for (int i = 0; i < 40; ++i) body += "Allow the microphone ";
  notice.show("Microphone", body);
  const std::shared_ptr<draw::Image> image = renderNotice(notice, 2);
  ASSERT_TRUE(image);
  // The card is 460 by 212 points at its eight-line limit, and the scale of 2 doubles both.
  EXPECT_EQ(image->width(), 920);
  EXPECT_EQ(image->height(), 424);
  std::string why;
  EXPECT_TRUE(matchesGolden(*image, "notice", why)) << why;
}

TEST(PresenceGoldens, TheLoaderMatchesItsPictureInBothAppearances) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    FakeMainLoop loop;
    PixelLoader loader(loop.clock());
    loader.setDark(dark);
    // Started before the clock moves, so that the loader is 5.35 seconds into its run when it is
    // drawn.
    loader.start(PangoTextMeasurer(), "Writing up your skill");
    loop.advance(std::chrono::milliseconds(5350));  // the pulse and the band mid-way
    const std::shared_ptr<draw::Image> image = renderPixelLoader(loader, loader.contentWidth(), 22, 2);
    ASSERT_TRUE(image);
    std::string why;
    EXPECT_TRUE(matchesGolden(*image, dark ? "loader-dark" : "loader-light", why)) << why;
  }
}

}  // namespace
}  // namespace orvanel::app::presence
