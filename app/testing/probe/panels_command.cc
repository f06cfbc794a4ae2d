// The probe's commands for the small presence pieces, headless on virtual time from 0:
//   notch make JSON | notch hover SAMPLE…
//   theme colors | theme color RRGGBB ALPHA | theme glass W H [--radius R] [--collapsed] [--out
//   PNG] notice [--screens JSON] [--windows] STEP… loader [--reduce-motion] [--dark] [--char-width
//   N] STEP…
#include "app/testing/probe/panels_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/core/loop/fake_main_loop.h"
#include "app/draw/fake_screens.h"
#include "app/draw/layer_renderer.h"
#include "app/draw/notch_geometry.h"
#include "app/presence/notice_view.h"
#include "app/draw/theme.h"
#include "app/testing/probe/presence_steps.h"
#include "app/teach/pixel_loader.h"
#include "app/teach/teach_card_view.h"
#include "base/json_members.h"
#include "base/json_reader.h"

namespace orvanel::app::probe {
namespace {

using draw::Rect;

// Every refusal in the commands below goes through here and returns the status with it, so a
// caller can write `return usage(...)`. Inside a step script the same value becomes the step's
// outcome.
int usage(const std::string& command, const std::string& why) {
  std::fprintf(stderr,
               "corvantis-probe: %s: %s\nusage: corvantis-probe [global options] notch make "
               "JSON|notch hover SAMPLE…|"
               "theme colors|theme color RRGGBB ALPHA|theme glass W H [--radius R] [--collapsed] "
               "[--out PNG]|"
               "notice [--screens JSON] [--windows] STEP…|loader [--reduce-motion] [--dark] "
               "[--char-width N] STEP…\n",
               command.c_str(), why.c_str());
  return kUsage;
}

// The order x, y, width, height is the one readRect takes, so a printed rectangle can be passed
// back in as an argument.
Json rectArray(const Rect& r) { return Json::array({r.x, r.y, r.width, r.height}); }
Json colorArray(const draw::Color& c) { return Json::array({c.r, c.g, c.b, c.a}); }

// Takes the pointer that jsonMember gives, so an absent member needs no test at the call. Absent,
// of the wrong length and non-numeric all come back as nullopt, so a caller for whom absence is
// fine has to tell the cases apart first.
std::optional<Rect> readRect(const Json* value) {
  if (!value || !value->is_array() || value->size() != 4) return std::nullopt;
  for (const Json& number : *value) {
    if (!number.is_number()) return std::nullopt;
  }
  return Rect{(*value)[0].get<double>(), (*value)[1].get<double>(), (*value)[2].get<double>(),
              (*value)[3].get<double>()};
}

// The whole word has to be a number: "12" gives 12, while "12px" leaves `end` at "px" and is
// refused. An empty word needs its own test, because strtod then leaves `end` on the terminator as
// if all had been read. The finite test turns away "nan", "inf" and overflow such as "1e999".
std::optional<double> readNumber(const std::string& word) {
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  if (word.empty() || end == nullptr || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A path that cannot be opened sets the stream's fail bit, so the write does nothing and the
// result is false.
bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// All the words are parsed before a command runs its first step, so a malformed last step means
// that nothing has run or been printed. An empty vector is also the result for no steps at all;
// callers must therefore test `why`, which has to be empty on entry.
std::vector<Json> readSteps(const std::vector<std::string>& words, std::size_t first,
                            std::string& why) {
  std::vector<Json> steps;
  for (std::size_t i = first; i < words.size(); ++i) {
    const Result<Json> parsed = parseJsonDocument(words[i]);
    if (!parsed || !parsed.value().is_object()) {
      why = "each step must be a JSON object";
      return {};
    }
    steps.push_back(parsed.value());
  }
  return steps;
}

int runNotch(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage("notch", "make or hover?");
  if (arguments[0] == "make") {
    if (arguments.size() != 2) return usage("notch", "make needs one JSON object");
    const Result<Json> parsed = parseJsonDocument(arguments[1]);
    if (!parsed || !parsed.value().is_object()) return usage("notch", "make needs one JSON object");
    const Json& input = parsed.value();
    const std::optional<Rect> screen = readRect(jsonMember(input, "screen"));
    const std::optional<double> safeTop = jsonNumber(input, "safe_top");
    std::optional<Rect> areas[2];
    const char* names[2] = {"left", "right"};
    for (int i = 0; i < 2; ++i) {
      const Json* area = jsonMember(input, names[i]);
      // An absent area and a null one both stay nullopt, which means no area on that side. An area
      // that is given but malformed is an error and does not pass for a missing one.
      if (area && !area->is_null()) {
        areas[i] = readRect(area);
        if (!areas[i]) return usage("notch", std::string(names[i]) + " must be [x,y,w,h] or null");
      }
    }
    if (!screen || !safeTop) return usage("notch", "make needs screen [x,y,w,h] and safe_top");
    const std::optional<draw::NotchGeometry> geometry =
        draw::NotchGeometry::make(*screen, *safeTop, areas[0], areas[1]);
    // No geometry is a valid answer: it prints null and the status is still 0. Status and output
    // together let a caller tell it from refused input.
    printJson(geometry ? Json{{"screen", rectArray(geometry->screen)},
                              {"closed", rectArray(geometry->closed)},
                              {"open", rectArray(geometry->open)}}
                       : Json(nullptr));
    return 0;
  }
  if (arguments[0] == "hover") {
    // One hover object takes all the samples in order, so a decision can depend on the samples
    // before it. Reordering them may change the results.
    draw::NotchHover hover;
    Json results = Json::array();
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      const std::string& sample = arguments[i];
      const std::size_t at = sample.find('@');
      const std::string side = sample.substr(0, at);
      const std::optional<double> now =
          at == std::string::npos ? std::nullopt : readNumber(sample.substr(at + 1));
      if ((side != "in" && side != "out") || !now)
        return usage("notch", "a sample is in@SECONDS or out@SECONDS");
      const std::optional<bool> decided = hover.update(side == "in", *now);
      // A sample that brings no decision adds null, which keeps the results in step with the
      // samples: the third entry belongs to the third sample. The array is printed after the loop,
      // so a bad sample leaves no partial output.
      results.push_back(decided ? Json(*decided) : Json(nullptr));
    }
    printJson(results);
    return 0;
  }
  return usage("notch", "unknown subcommand " + arguments[0]);
}

int runTheme(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage("theme", "colors, color or glass?");
  const std::string& what = arguments[0];
  // `colors` followed by more words does not match here and ends at the unknown-subcommand message
  // further down.
  if (what == "colors" && arguments.size() == 1) {
    Json colors = Json::object();
    for (const draw::theme::NamedColor& named : draw::theme::kPalette) {
      colors[named.name] = colorArray(named.color);
    }
    printJson(colors);
    return 0;
  }
  if (what == "color") {
    // Alpha is read only when there are exactly three words, so a wrong count leaves it nullopt
    // and the one check below covers that case too.
    const std::optional<double> alpha =
        arguments.size() == 3 ? readNumber(arguments[2]) : std::nullopt;
    const std::string hex = arguments.size() == 3 ? arguments[1] : "";
    // The digits are checked before std::stoul sees them, since it would throw on a word with no
    // digits and stop quietly at the first bad character. "FF8000" passes and becomes 16744448;
    // six digits at most fill 24 bits, so the cast to 32 bits loses nothing.
    if (!alpha || hex.size() != 6 ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return usage("theme", "color needs RRGGBB and an alpha");
    }
    printJson(colorArray(
        draw::theme::color(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)), *alpha)));
    return 0;
  }
  if (what != "glass") return usage("theme", "unknown subcommand " + what);
  const std::optional<double> width =
      arguments.size() >= 3 ? readNumber(arguments[1]) : std::nullopt;
  const std::optional<double> height =
      arguments.size() >= 3 ? readNumber(arguments[2]) : std::nullopt;
  // Zero is accepted on either side. The upper bound of 4096 limits the layer and the picture
  // rendered from it.
  if (!width || !height || *width < 0 || *height < 0 || *width > 4096 || *height > 4096) {
    return usage("theme", "glass needs W H");
  }
  double radius = 20;
  bool collapsed = false;
  std::string out;
  for (std::size_t i = 3; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--collapsed") {
      collapsed = true;
    } else if (word == "--radius" && i + 1 < arguments.size() && readNumber(arguments[i + 1])) {
      // The condition has only looked ahead at the value; `++i` consumes it here, so that the loop
      // does not take it for an option. A radius that is missing or not a number fails the
      // condition and is reported as an unknown option.
      radius = *readNumber(arguments[++i]);
    } else if (word == "--out" && i + 1 < arguments.size()) {
      out = arguments[++i];
    } else {
      return usage("theme", "unknown glass option " + word);
    }
  }
  auto host = std::make_shared<draw::Layer>("host");
  host->anchor = {0, 0};
  host->setFrame({0, 0, *width, *height});
  // The host is both the layer given to the glass and the root that is rendered below, and its own
  // shadow is part of the report. It has to have its frame before the glass is laid out in the
  // same rectangle.
  draw::FloatingGlass glass(host);
  glass.layout({0, 0, *width, *height}, std::nullopt, std::nullopt, radius, collapsed);
  const auto& tint = glass.tint().gradient->colors;
  printJson(Json{{"effect_hidden", glass.effect().hidden},
                 {"tint", Json::array({colorArray(tint.at(0)), colorArray(tint.at(1))})},
                 {"rim_hidden", glass.rim().hidden},
                 {"bottom", Json{{"frame", rectArray(glass.bottom().frame())},
                                 {"hidden", glass.bottom().hidden}}},
                 {"shadow_opacity", host->shadow.opacity},
                 {"contact_opacity", glass.contact().shadow.opacity}});
  // The measurements are already on standard output by now. If the picture cannot be made or
  // written, they stay there and the status is 1.
  if (!out.empty()) {
    const std::shared_ptr<draw::Image> image =
        draw::renderCanvas(*host, *width, *height, 2, true, false, 0);
    const auto png = image ? draw::encodePNG(*image) : std::nullopt;
    if (!png || !writeBytes(out, *png)) {
      std::fprintf(stderr, "corvantis-probe: theme: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  return 0;
}

// Seconds on the loop's clock since the command started.
double since(const MainLoop& loop, MonotonicTime start) {
  // The difference from `start` is what makes times comparable between runs, since the clock of a
  // real loop does not begin at 0. The floating-point duration keeps fractions: 1500 ms gives 1.5.
  return std::chrono::duration<double>(loop.clock().monotonicNow() - start).count();
}

int runNotice(const std::vector<std::string>& arguments) {
  std::vector<draw::Screen> screens{draw::plainScreen({0, 0, 1280, 800}, 1)};
  bool windows = false;
  std::size_t i = 0;
  // Options end at the first word that does not begin with "--"; rfind with position 0 tests just
  // that prefix. An option placed after a step is read as a step and refused, as it is no JSON
  // object.
  for (; i < arguments.size() && arguments[i].rfind("--", 0) == 0; ++i) {
    if (arguments[i] == "--windows") {
      windows = true;
    } else if (arguments[i] == "--screens" && i + 1 < arguments.size()) {
      const Result<Json> parsed = parseJsonDocument(arguments[++i]);
      if (!parsed || !parsed.value().is_array())
        return usage("notice", "--screens needs a list of screens");
      // The default screen is dropped once the argument is known to be a list. An empty list is
      // accepted and leaves the run with no screen at all.
      screens.clear();
      for (const Json& item : parsed.value()) {
        const std::optional<Rect> frame = readRect(jsonMember(item, "frame"));
        if (!frame) return usage("notice", "a screen needs a frame [x,y,w,h]");
        draw::Screen screen = draw::plainScreen(*frame);
        if (const Json* visible = jsonMember(item, "visible")) {
          const std::optional<Rect> area = readRect(visible);
          if (!area) return usage("notice", "a screen's visible area must be [x,y,w,h]");
          screen.visibleFrame = *area;
        }
        screens.push_back(screen);
      }
    } else {
      return usage("notice", "unknown option " + arguments[i]);
    }
  }
  std::string why;
  const std::vector<Json> steps = readSteps(arguments, i, why);
  if (!why.empty()) return usage("notice", why);
  // `--screens` has been checked by now but is not passed on: the real window takes its screens
  // from GTK.
  if (windows) return runNoticeWindows(steps);
  // The panel and the driver are given the loop, the screens and the window, so those are declared
  // first; locals are destroyed in reverse order and the users go before what they use.
  FakeMainLoop loop;
  draw::FakeScreens fakeScreens(screens);
  presence::HeadlessPanelHost window;
  presence::Panel panel(loop, fakeScreens, window);
  PresenceDriver driver{loop,
                        fakeScreens,
                        [&loop](double s) {
                          // Work already queued runs at the present virtual time before the clock
                          // moves. Advancing first would let that work see the later time.
                          loop.runUntilIdle();
                          loop.advance(seconds(s));
                        },
                        {}};
  return runNoticeSteps(steps, driver, panel);
}

// Measures the loader's text as N points per character, with the real font's line height.
class CharacterWidthMeasurer final : public TextMeasurer {
 public:
  explicit CharacterWidthMeasurer(double width) : width_(width) {}
  double width(const std::string& text, const TextStyle&) const override {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so this counts code points.
    // "né" is three bytes but counts 2; at 7 points per character it is 14 wide.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return width_ * static_cast<double>(count);
  }
  double height(const std::string& text, const TextStyle& style, double wrap) const override {
    return PangoTextMeasurer().height(text, style, wrap);
  }

 private:
  double width_;
};

// Used both to start the loader and to render it, so the picture has the height that the text was
// laid out for.
constexpr double kLoaderHeight = 22;

int runLoader(const std::vector<std::string>& arguments) {
  bool reduceMotion = false, dark = false;
  std::optional<double> charWidth;
  std::size_t i = 0;
  for (; i < arguments.size() && arguments[i].rfind("--", 0) == 0; ++i) {
    const std::string& word = arguments[i];
    if (word == "--reduce-motion") {
      reduceMotion = true;
    } else if (word == "--dark") {
      dark = true;
    } else if (word == "--char-width" && i + 1 < arguments.size()) {
      charWidth = readNumber(arguments[++i]);
      if (!charWidth || *charWidth < 0) return usage("loader", "--char-width needs a number");
    } else {
      return usage("loader", "unknown option " + word);
    }
  }
  std::string why;
  const std::vector<Json> steps = readSteps(arguments, i, why);
  if (!why.empty()) return usage("loader", why);
  FakeMainLoop loop;
  const MonotonicTime start = loop.clock().monotonicNow();
  PangoTextMeasurer pango;
  CharacterWidthMeasurer fixed(charWidth.value_or(0));
  // Both measurers live until the command ends, so the reference can bind to either. The cast
  // gives the two arms one base type, and nothing is copied. Without `--char-width` the fixed one
  // is built with width 0 and left unused.
  const TextMeasurer& measurer = charWidth ? static_cast<const TextMeasurer&>(fixed) : pango;
  // The loader gets the virtual clock, so the time it measures moves with the `wait` steps and not
  // with the machine.
  PixelLoader loader(loop.clock());
  loader.setDark(dark);
  loader.setReduceMotion(reduceMotion);
  for (const Json& step : steps) {
    // A missing op becomes an empty name and ends at the unknown-op message. Contents are checked
    // as each step is reached, so the output of earlier steps stands when a later one is refused.
    const std::string op = jsonStringOr(step, "op", "");
    if (op == "start") {
      const std::optional<std::string> text = jsonString(step, "text");
      if (!text) return usage("loader", "start needs a text");
      // The probe's loader is in no window and on no screen: the text is drawn at 2.
      loader.start(measurer, *text, kLoaderHeight);
    } else if (op == "stop") {
      loader.stop();
    } else if (op == "wait") {
      const std::optional<double> wait = waitSeconds(step);
      if (!wait) return usage("loader", "wait needs seconds");
      loop.runUntilIdle();
      // Rounds to the nearest tick of the loop's Duration; a plain cast would cut the fraction off
      // and could fall just short of a moment the script waits for.
      loop.advance(std::chrono::round<Duration>(std::chrono::duration<double>(*wait)));
    } else if (op == "appearance") {
      const Json* value = jsonMember(step, "dark");
      if (!value || !value->is_boolean())
        return usage("loader", "appearance needs dark (a Boolean)");
      loader.setDark(value->get<bool>());
    } else if (op == "format") {
      const std::optional<double> value = jsonNumber(step, "seconds");
      if (!value || *value < 0) return usage("loader", "format needs seconds");
      // Calls the formatter on the class with the given seconds, so this step neither needs a
      // started loader nor changes one.
      printJson(Json{{"event", "format"}, {"text", PixelLoader::counterText(*value)}});
    } else if (op == "state") {
      Json cells = Json::array();
      for (const auto& keys : loader.cellAnimationKeys()) cells.push_back(keys);
      printJson(
          Json{{"event", "state"},
               {"t", since(loop, start)},
               {"text", loader.text()},
               {"counter", loader.counterText()},
               {"running", loader.running()},
               {"content_width", loader.contentWidth()},
               {"counter_frame", rectArray(loader.counterFrame())},
               {"animations", Json{{"cells", cells}, {"shimmer", loader.shimmerAnimationKeys()}}},
               {"cell_color", colorArray(loader.cellColor())}});
    } else if (op == "render") {
      const std::optional<std::string> out = jsonString(step, "out");
      if (!out) return usage("loader", "render needs out");
      const std::shared_ptr<draw::Image> image =
          renderPixelLoader(loader, loader.contentWidth(), kLoaderHeight, 2);
      const auto png = image ? draw::encodePNG(*image) : std::nullopt;
      if (!png || !writeBytes(*out, *png)) {
        // The step was well formed and the failure lies in the output, so the status is 1 and no
        // usage line is printed.
        std::fprintf(stderr, "corvantis-probe: loader: cannot write %s\n", out->c_str());
        return 1;
      }
      printJson(Json{{"event", "render"}, {"out", *out}, {"t", since(loop, start)}});
    } else {
      return usage("loader", "unknown op " + op);
    }
  }
  return 0;
}

}  // namespace

// Shared by the headless run and the real window: it works through the driver and the panel alone
// and does not know which kind of time or window is behind them.
int runNoticeSteps(const std::vector<Json>& steps, PresenceDriver& driver, presence::Panel& panel) {
  MainLoop& loop = driver.loop;
  const MonotonicTime start = loop.clock().monotonicNow();
  // A step returns nullopt when it went well and an exit status when it did not.
  return runStepScript(steps, [&](const Json& step) -> StepOutcome {
    const std::string op = jsonStringOr(step, "op", "");
    if (op == "show") {
      const std::optional<std::string> title = jsonString(step, "title"),
                                       body = jsonString(step, "body");
      // `hide_after` may be absent or null, and both pass nullopt to the panel. A value of another
      // type is refused, not ignored.
      const Json* after = jsonMember(step, "hide_after");
      if (!title || !body || (after && !after->is_null() && !after->is_number())) {
        return usage("notice", "show needs title and body, and hide_after in seconds if any");
      }
      panel.show(*title, *body,
                 after && after->is_number() ? std::optional(after->get<double>()) : std::nullopt);
    } else if (op == "hide") {
      const std::optional<double> after = jsonNumber(step, "after");
      if (!after || *after < 0) return usage("notice", "hide needs after");
      panel.hide(*after);
    } else if (op == "wait") {
      const std::optional<double> wait = waitSeconds(step);
      if (!wait) return usage("notice", "wait needs seconds");
      driver.wait(*wait);
    } else if (op == "state") {
      const auto due = panel.hideDue();
      // The due time is a point on the loop's clock. Taking `start` away puts it on the same scale
      // as `t`, so the time left is `hide_due` minus `t`: 5 and 2 mean three seconds.
      printJson(Json{{"event", "state"},
                     {"t", since(loop, start)},
                     {"shown", panel.shown()},
                     {"title", panel.title()},
                     {"body", panel.body()},
                     {"lines", panel.lines()},
                     {"origin", Json::array({panel.origin().x, panel.origin().y})},
                     {"hide_due", due ? Json(std::chrono::duration<double>(*due - start).count())
                                      : Json(nullptr)}});
    } else if (op == "render") {
      const std::optional<std::string> out = jsonString(step, "out");
      if (!out) return usage("notice", "render needs out");
      const std::shared_ptr<draw::Image> image = presence::renderNotice(panel, 2);
      const auto png = image ? draw::encodePNG(*image) : std::nullopt;
      if (!png || !writeBytes(*out, *png)) {
        std::fprintf(stderr, "corvantis-probe: notice: cannot write %s\n", out->c_str());
        return 1;
      }
      printJson(Json{{"event", "render"}, {"out", *out}, {"t", since(loop, start)}});
    } else {
      return usage("notice", "unknown op " + op);
    }
    return std::nullopt;
  });
}

int runPanelsCommand(const ProbeContext&, const std::string& command,
                     const std::vector<std::string>& arguments) {
  if (command == "notch") return runNotch(arguments);
  if (command == "theme") return runTheme(arguments);
  if (command == "notice") return runNotice(arguments);
  // Whatever is not one of the three names above runs the loader, so a new command needs its own
  // test before this line.
  return runLoader(arguments);
}

}  // namespace orvanel::app::probe
