// The probe's presence commands: `pill`, `cursor` and `escape` drive the on-screen models
// headless on virtual time that starts at 0, one JSON step after another, printing one
// JSON line per event.
//   pill [--screens JSON] [--notch L,R,S] [--char-width N] [--reduce-motion] [--passive] STEP…
//   cursor [--screens JSON] [--notch L,R,S] STEP…
//   escape PRESS…
//   home [--screens JSON] [--notch L,R,S] [--read-only] [--windows] STEP…
//   thinking [--screens JSON] [--notch L,R,S] [--passive] [--windows] STEP… (thinking_command.cc)
// With --windows, pill, cursor, home and thinking show real windows on the display instead.
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/core/loop/fake_main_loop.h"
#include "app/presence/agent_cursor.h"
#include "app/shell/escape_action.h"
#include "app/draw/fake_screens.h"
#include "app/presence/glow_pill.h"
#include "app/presence/home_panel.h"
#include "app/surfaces/data/surface_data.h"
#include "app/chats/chat_store.h"
#include "app/draw/rects.h"
#include "app/testing/probe/presence_command.h"
#include "app/testing/probe/presence_steps.h"
#include "app/testing/probe/probe_setup.h"
#include "base/clock.h"
#include "base/json_members.h"
#include "base/json_reader.h"

namespace orvanel::app::probe {
namespace {

using draw::Point;
using draw::Rect;
using draw::Screen;

}  // namespace

// The joined message is a temporary string that lives until the fprintf call ends, which is long
// enough for its c_str(). Like its counterpart for the panels, it returns the status for the
// caller to pass on.
int presenceUsage(const std::string& command, const std::string& why) {
  std::fprintf(stderr,
               "corvantis-probe: %s\nusage: corvantis-probe [global options] pill [--screens JSON] [--notch L,R,S] "
               "[--char-width N] [--reduce-motion] [--passive] [--windows] STEP…|cursor [--screens JSON] [--notch L,R,S] "
               "[--windows] STEP…|"
               "escape PRESS…|home [--screens JSON] [--notch L,R,S] [--read-only] [--windows] STEP…|"
               "thinking [--screens JSON] [--notch L,R,S] [--passive] [--windows] STEP…\n",
               (command + ": " + why).c_str());
  return kUsage;
}

Json rectArray(const Rect& r) { return Json::array({r.x, r.y, r.width, r.height}); }
Json pointArray(Point p) { return Json::array({p.x, p.y}); }

// JSON null is refused like any other value that is not a four-element array. Callers that allow
// null, such as the `home_frame` step, have to test for it before they call. The element test
// comes first so that get<double>() is reached with numbers only.
std::optional<Rect> readRect(const Json& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  for (const Json& number : value) {
    if (!number.is_number()) return std::nullopt;
  }
  return Rect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
}

// Reads `--screens` or `--notch` at `arguments[i]`; false with `why` set when malformed;
// `taken` tells whether the word was one of them.
bool readScreenOption(const std::vector<std::string>& arguments, std::size_t& i, ScreenOptions& options,
                      bool& taken, std::string& why) {
  // Three results are possible: not one of these options (true, `taken` false), read (true,
  // `taken` true) and malformed (false, with `why`). When an option is read, `i` is left on its
  // value, and the caller's own `++i` then moves to the next word.
  taken = false;
  const std::string& word = arguments[i];
  if (word != "--screens" && word != "--notch") return true;
  taken = true;
  if (i + 1 >= arguments.size()) {
    why = word + " needs a value";
    return false;
  }
  const std::string& value = arguments[++i];
  if (word == "--screens") {
    const Result<Json> parsed = parseJsonDocument(value);
    // An empty list is refused, so after a successful `--screens` there is a front screen for
    // applyNotch to change.
    if (!parsed || !parsed.value().is_array() || parsed.value().empty()) {
      why = "--screens needs a list of screens";
      return false;
    }
    // The given list replaces the one already in the options. A bad screen further on leaves the
    // list half filled, which does no harm because callers stop on false.
    options.screens.clear();
    for (const Json& item : parsed.value()) {
      const Json* frame = jsonMember(item, "frame");
      const std::optional<Rect> rect = frame ? readRect(*frame) : std::nullopt;
      if (!rect) {
        why = "a screen needs a frame [x,y,w,h]";
        return false;
      }
      Screen screen = draw::plainScreen(*rect);
      // Without `visible` the screen keeps the visible area that plainScreen gave it; when the
      // member is there, it must be a full rectangle.
      if (const Json* visible = jsonMember(item, "visible")) {
        const std::optional<Rect> area = readRect(*visible);
        if (!area) {
          why = "a screen's visible area must be [x,y,w,h]";
          return false;
        }
        screen.visibleFrame = *area;
      }
      // The id is optional: when no whole number can be read, the screen keeps the number it got
      // from plainScreen.
      if (const std::optional<std::int64_t> id = jsonWholeNumber(item, "id")) screen.number = static_cast<int>(*id);
      options.screens.push_back(screen);
    }
    return true;
  }
  std::array<double, 3> numbers{};
  std::size_t start = 0;
  // "500,780,32" is cut in three rounds: "500" up to the comma at 3, "780" up to the comma at 7,
  // and "32" as the rest, since the third round finds no comma.
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t comma = value.find(',', start);
    const std::string part = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    numbers[k] = std::strtod(part.c_str(), &end);
    // The last part of the test ties the comma to the round: the first two numbers must be
    // followed by one and the third must not. "1,2" therefore fails in the second round and
    // "1,2,3,4" in the third.
    if (part.empty() || end == nullptr || *end != '\0' || (k < 2) == (comma == std::string::npos)) {
      why = "--notch needs L,R,S";
      return false;
    }
    start = comma + 1;
  }
  options.notch = numbers;
  return true;
}

// Applies `--notch` to the main screen.
void applyNotch(ScreenOptions& options) {
  // Runs after all options are read, because `--notch` may come before `--screens`, which replaces
  // the screen it applies to. Only the front screen, the main one, is changed.
  if (!options.notch || options.screens.empty()) return;
  Screen& main = options.screens.front();
  // Left and right are positions on the screen, not widths, and y grows upwards, so the strips
  // hang from the top edge. With a frame of 0,0,1280,800 and "500,780,32", the left strip is
  // 0,768,500,32 and the right one 780,768,500,32, which leaves a notch 280 wide between them.
  const auto [left, right, inset] = *options.notch;
  const double top = draw::maxY(main.frame);
  main.topSafeAreaInset = inset;
  main.auxiliaryTopLeftArea = Rect{main.frame.x, top - inset, left - main.frame.x, inset};
  main.auxiliaryTopRightArea = Rect{right, top - inset, draw::maxX(main.frame) - right, inset};
}

// Failure shows in `why` and not in the result, since a command with no steps gives an empty
// vector as well. Callers reach this with `why` still empty, because an earlier failure has
// already made them return.
std::vector<Json> readSteps(const std::vector<std::string>& words, std::size_t first, std::string& why) {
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

// Seconds on the loop's clock since the command started.
MonotonicTime commandStart{0};
// Reads the file-wide start time, which the step runners for the pill, the cursor and home each
// set before they create their model. Anything printed before that would be timed from the
// previous value.
double loopSeconds(const MainLoop& loop) {
  return std::chrono::duration<double>(loop.clock().monotonicNow() - commandStart).count();
}

namespace {

// The sound's file name, as the sound effects are named.
const char* soundRawValue(ports::Sound sound) {
  // There is no default case, so a compiler that warns about switches can point out a sound added
  // to the enum. The "?" after the switch covers a value that matches no case.
  switch (sound) {
    case ports::Sound::kWaitPing: return "wait-ping";
    case ports::Sound::kSuccess: return "success";
    case ports::Sound::kListenOn: return "listen-on";
    case ports::Sound::kListenOff: return "listen-off";
    case ports::Sound::kDone: return "done";
    case ports::Sound::kDraw: return "draw";
    case ports::Sound::kNotchOpen: return "notch-open";
    case ports::Sound::kNotchClose: return "notch-close";
    case ports::Sound::kTypeOpen: return "type-open";
    case ports::Sound::kSend: return "send";
  }
  return "?";
}

// Sounds that print what would play.
class PrintedSounds final : public ports::SoundPort {
 public:
  // Keeps a reference to the loop for its time stamps, so the loop has to outlive it. Of the
  // port's calls only play() prints; the others are accepted in silence.
  explicit PrintedSounds(const MainLoop& loop) : loop_(loop) {}
  void preload() override {}
  void play(ports::Sound sound) override {
    printJson(Json{{"event", "sound"}, {"name", soundRawValue(sound)}, {"t", loopSeconds(loop_)}});
  }
  void stop(ports::Sound) override {}
  void setSpeechPlaying(bool) override {}

 private:
  const MainLoop& loop_;
};

const char* modeName(ports::PillMode mode) { return ports::pillModeName(mode); }

std::optional<ports::PillMode> modeNamed(const std::string& name) {
  // Searches with pillModeName, so the names that `set` accepts are the ones that `state` prints.
  // A mode missing from this list cannot be set from a script.
  for (ports::PillMode mode : {ports::PillMode::kIdle, ports::PillMode::kListening, ports::PillMode::kHearing,
                               ports::PillMode::kWorking, ports::PillMode::kSpeaking}) {
    if (name == ports::pillModeName(mode)) return mode;
  }
  return std::nullopt;
}

// Two digits make one byte: "00ff" gives 0 and 255. An odd length is refused, while an empty text
// gives an empty list and not a failure. Each pair is checked first, because std::stoul would also
// take something like "+f".
std::optional<std::vector<std::byte>> hexBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::byte> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    bytes.push_back(static_cast<std::byte>(std::stoul(pair, nullptr, 16)));
  }
  return bytes;
}

std::size_t characterCount(const std::string& text) {
  std::size_t count = 0;
  // Skips UTF-8 continuation bytes, so "ok…" is five bytes but three characters.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Optional values are printed as null, not left out, so each state line has the same keys and two
// lines can be compared member by member.
Json pillState(presence::GlowPill& pill, const MainLoop& loop) {
  Json lobes = Json::array();
  for (const auto& lobe : pill.lobes()) lobes.push_back(Json{{"frame", rectArray(lobe.frame)}, {"opacity", lobe.opacity}});
  // Read once and used for both `size` and `frame`, so the two cannot disagree within a line.
  const Rect frame = pill.pillFrame();
  return Json{{"event", "state"},
              {"t", loopSeconds(loop)},
              {"mode", modeName(pill.mode())},
              {"caption", pill.captionText()},
              {"pinned", pill.pinned() ? Json(*pill.pinned()) : Json(nullptr)},
              {"typing", pill.isTyping()},
              {"field", pill.fieldText()},
              {"shown", pill.shown()},
              {"alpha", pill.alpha()},
              {"ignores_mouse", pill.ignoresMouse()},
              {"notch", pill.notch()},
              {"expanded", pill.expanded()},
              {"size", Json::array({frame.width, frame.height})},
              {"frame", rectArray(frame)},
              {"origin", pointArray(pill.origin())},
              {"dot", Json{{"color", pill.dotColor()},
                           {"pulse", pill.pulsePeriod() ? Json(*pill.pulsePeriod()) : Json(nullptr)}}},
              {"hidden", pill.hiddenElements()},
              {"label_alpha", pill.labelAlpha()},
              {"target", pill.target()},
              {"level", pill.level()},
              {"beam", pill.beam()},
              {"lobes", lobes},
              {"speaking_until", pill.speakingUntil()},
              {"hide_due", pill.hideDue() ? Json(*pill.hideDue()) : Json(nullptr)},
              {"animating", pill.animating()},
              {"polling", pill.polling()}};
}

}  // namespace

// An existing file is replaced. The stream is closed when this returns, so a caller that prints
// its event afterwards announces a finished file.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Accepts 0 to 86400 seconds, a day, both ends included. Missing, negative and longer waits all
// give nullopt, and each command words its own message. The bound also keeps a slip in a script
// from holding a real-time run for longer than that.
std::optional<double> waitSeconds(const Json& step) {
  const std::optional<double> wait = jsonNumber(step, "seconds");
  if (!wait || *wait < 0 || *wait > 86400) return std::nullopt;
  return wait;
}

bool writePictureStep(const char* event, const std::optional<std::vector<std::uint8_t>>& png,
                      const std::string& out, const MainLoop& loop, std::string& why) {
  // No picture is an answer and not an error: the event says `none`, no file is touched and the
  // script goes on. Only a picture that cannot be written gives false.
  if (!png) {
    printJson(Json{{"event", event}, {"none", true}, {"t", loopSeconds(loop)}});
  } else if (!writeFile(out, *png)) {
    why = "cannot write " + out;
    return false;
  } else {
    printJson(Json{{"event", event}, {"bytes", png->size()}, {"t", loopSeconds(loop)}});
  }
  return true;
}

namespace {

// Runs one pill step; false with `why` set for a malformed step.
bool runPillStep(const Json& step, presence::GlowPill& pill, PresenceDriver& driver, std::optional<Rect>& homeFrame,
                 std::string& why) {
  MainLoop& loop = driver.loop;
  const std::string op = jsonStringOr(step, "op", "");
  // Sets `why` itself when the member is missing, so the branches below need only return false.
  // The message names both the op and the field.
  const auto text = [&](const char* field) -> std::optional<std::string> {
    std::optional<std::string> value = jsonString(step, field);
    if (!value) why = op + " needs the text " + field;
    return value;
  };
  // The ops in this first group take no arguments, so they cannot be malformed, and control runs
  // on to the final `return true`.
  if (op == "prepare") pill.prepare();
  else if (op == "dismiss") pill.dismiss();
  else if (op == "unpin") pill.unpin();
  else if (op == "open_typing") pill.openTyping();
  else if (op == "close_typing") pill.closeTyping();
  else if (op == "speech_stopped") pill.speechStopped();
  else if (op == "send_button") pill.sendTypedRequest();
  else if (op == "set") {
    const std::optional<std::string> name = text("mode");
    if (!name) return false;
    const std::optional<ports::PillMode> mode = modeNamed(*name);
    if (!mode) {
      why = "unknown mode " + *name;
      return false;
    }
    const Json* caption = jsonMember(step, "caption");
    // An absent or null caption is passed on as nullopt. A number or a list is refused, so that a
    // slip in the script does not look like a call without a caption.
    if (caption && !caption->is_string() && !caption->is_null()) {
      why = "set's caption must be a text";
      return false;
    }
    const std::optional<double> linger = jsonNumber(step, "linger");
    // Without a `linger` in the step the pill's own default applies, which saves scripts from
    // repeating it.
    pill.set(*mode, caption && caption->is_string() ? std::optional(caption->get<std::string>()) : std::nullopt,
             linger.value_or(presence::GlowPill::kLinger));
  } else if (op == "caption" || op == "pin" || op == "type" || op == "submit") {
    // The four ops need the same text, so it is read once, and exactly one of the tests below then
    // matches.
    const std::optional<std::string> value = text("text");
    if (!value) return false;
    if (op == "caption") pill.caption(*value);
    if (op == "pin") pill.pin(*value);
    // Typing adds to what the field already holds: with "he" in it, the text "llo" sets "hello".
    // `submit`, by contrast, hands over its own text and does not read the field here.
    if (op == "type") pill.setFieldText(pill.fieldText() + *value);
    if (op == "submit") pill.submitTypedText(*value);
  } else if (op == "mic") {
    ports::Audio audio;
    // `hex` gives the bytes one by one and wins when `fill` and `bytes` are there as well.
    if (const std::optional<std::string> hex = jsonString(step, "hex")) {
      const auto bytes = hexBytes(*hex);
      if (!bytes) {
        why = "mic's hex is not hexadecimal";
        return false;
      }
      audio = *bytes;
    } else {
      const std::optional<std::int64_t> fill = jsonWholeNumber(step, "fill");
      const std::optional<std::int64_t> count = jsonWholeNumber(step, "bytes");
      // `fill` has to fit one byte, and `bytes` is capped at 1 << 24, or 16777216, before the
      // buffer is allocated. A fill of 255 with 4 bytes gives ff ff ff ff.
      if (!fill || !count || *fill < 0 || *fill > 255 || *count < 0 || *count > (1 << 24)) {
        why = "mic needs hex, or fill and bytes";
        return false;
      }
      audio.assign(static_cast<std::size_t>(*count), static_cast<std::byte>(*fill));
    }
    pill.micAudio(audio);
  } else if (op == "speech") {
    const std::optional<std::int64_t> count = jsonWholeNumber(step, "bytes");
    if (!count || *count < 0 || *count > (1 << 26)) {
      why = "speech needs bytes";
      return false;
    }
    // The step gives a length and no contents, so scripts can test how the amount of speech
    // affects the pill but not what it sounds like. The cap above is 1 << 26, or 67108864 bytes.
    pill.speechAudio(ports::Audio(static_cast<std::size_t>(*count)));
  } else if (op == "key") {
    const std::optional<std::string> command = text("command");
    if (!command) return false;
    // A key that the pill does not handle is still a valid step; the result is printed either way
    // and the script goes on.
    const bool handled = pill.control(*command);
    printJson(Json{{"event", "handled"}, {"value", handled}, {"t", loopSeconds(loop)}});
  } else if (op == "tick") {
    const std::optional<std::int64_t> n = jsonWholeNumber(step, "n");
    if (!n || *n < 0 || *n > 100000) {
      why = "tick needs n";
      return false;
    }
    // Calls the pill's tick directly, n times in a row, without a wait between the calls. To let
    // the loop's time pass as well, a script needs a `wait` step.
    for (std::int64_t i = 0; i < *n; ++i) pill.tick();
  } else if (op == "pointer") {
    const std::optional<double> x = jsonNumber(step, "x"), y = jsonNumber(step, "y");
    if (!x || !y) {
      why = "pointer needs x and y";
      return false;
    }
    // A driver may come without a way to move the pointer. The step is then accepted without
    // effect; calling an empty std::function would throw.
    if (driver.setPointer) driver.setPointer({*x, *y});
  } else if (op == "home_frame") {
    const Json* rect = jsonMember(step, "rect");
    // Null is allowed here and clears the frame, so it is tested before readRect, which would
    // refuse it as malformed.
    if (!rect || (!rect->is_null() && !readRect(*rect))) {
      why = "home_frame needs rect [x,y,w,h] or null";
      return false;
    }
    // This changes a variable that runPillSteps owns. The pill reads it through its homeHoverFrame
    // callback, so the new frame counts from the next time it asks, with no call to the pill here.
    homeFrame = rect->is_null() ? std::nullopt : readRect(*rect);
  } else if (op == "wait") {
    const std::optional<double> wait = waitSeconds(step);
    if (!wait) {
      why = "wait needs seconds";
      return false;
    }
    driver.wait(*wait);
  } else if (op == "state") {
    printJson(pillState(pill, loop));
  } else if (op == "snapshot") {
    const std::optional<std::string> out = text("out");
    // The picture is asked for only once `out` is known to be there. Whichever half fails has
    // already set `why`.
    if (!out || !writePictureStep("snapshot", pill.snapshotPNG(), *out, loop, why)) return false;
  } else if (op == "bottom_edge") {
    const std::optional<Screen> main = driver.screens.mainScreen();
    if (!main) {
      why = "bottom_edge needs a screen";
      return false;
    }
    // Calculated from the screen alone through the class, so the result does not depend on the
    // state the pill is in.
    printJson(Json{{"event", "bottom_edge"}, {"y", presence::GlowPill::bottomEdge(*main)}, {"t", loopSeconds(loop)}});
  } else {
    why = "unknown op " + op;
    return false;
  }
  return true;
}

int runPill(const ProbeContext& context, const std::vector<std::string>& arguments) {
  ScreenOptions screenOptions;
  std::optional<double> charWidth;
  bool reduceMotion = false, passive = false;
  std::size_t i = 0;
  std::string why;
  for (; i < arguments.size() && arguments[i].rfind("--", 0) == 0; ++i) {
    bool taken = false;
    // The shared options get the first look at each word. `taken` means that the word and its
    // value are used up, so the pill's own options must not see them.
    if (!readScreenOption(arguments, i, screenOptions, taken, why)) return presenceUsage("pill", why);
    if (taken) continue;
    const std::string& word = arguments[i];
    if (word == "--reduce-motion") reduceMotion = true;
    else if (word == "--passive") passive = true;
    else if (word == "--windows") screenOptions.windows = true;
    else if (word == "--char-width" && i + 1 < arguments.size()) {
      char* end = nullptr;
      const std::string& value = arguments[++i];
      charWidth = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || *charWidth < 0) return presenceUsage("pill", "--char-width needs a number");
    } else {
      return presenceUsage("pill", "unknown option " + word);
    }
  }
  const std::vector<Json> steps = readSteps(arguments, i, why);
  if (!why.empty()) return presenceUsage("pill", why);
  // From here on nothing more is parsed: the notch goes onto the final list of screens, and then
  // either the windows or the headless run takes over.
  applyNotch(screenOptions);
  PillSetup setup;
  setup.passive = passive;
  setup.reduceMotion = reduceMotion;
  setup.charWidth = charWidth;
  // Without a bundle the path is left empty; joining the parts anyway would give an absolute path
  // from the root of the file system.
  setup.markPath = context.bundle.empty() ? "" : context.bundle + "/Contents/Resources/mark.png";
  // The setup and the steps go to the real windows, but the screens and the notch read above do
  // not, so those two options shape the headless run only.
  if (screenOptions.windows) return runPresenceWindows("pill", setup, steps);
  FakeMainLoop loop;
  draw::FakeScreens screens(screenOptions.screens);
  presence::HeadlessPanelHost host;
  // A wait first runs what is ready at the present time and then moves the virtual clock, so a
  // script that waits an hour need not take one. The second function lets `pointer` steps move the
  // fake screens' pointer.
  PresenceDriver driver{loop, screens, [&loop](double s) {
                          loop.runUntilIdle();
                          loop.advance(seconds(s));
                        },
                        [&screens](Point p) { screens.setPointer(p); }};
  return runPillSteps(setup, steps, driver, host);
}

}  // namespace

// Runs the pill for both kinds of driver. The host and the driver belong to the caller and must
// outlive the call; the pill itself lives only as long as the script.
int runPillSteps(const PillSetup& setup, const std::vector<Json>& steps, PresenceDriver& driver,
                 presence::PanelHost& host, const std::function<void(presence::GlowPill&)>& attach) {
  MainLoop& loop = driver.loop;
  // Has to come before the pill is created, since the sounds and the callbacks below stamp their
  // lines with the time since this moment.
  commandStart = loop.clock().monotonicNow();
  PrintedSounds sounds(loop);
  presence::GlowPillOptions options;
  // The option says whether windows are presented, which is the opposite of passive.
  options.presentsWindows = !setup.passive;
  options.markPath = setup.markPath;
  if (setup.charWidth) {
    const double width = *setup.charWidth;
    // The width is captured by value because the function outlives this block. At 7 per character
    // "ok…" measures 21, whatever fonts the machine has. Without the option the member stays as
    // the pill's options define it.
    options.measure = [width](const std::string& text) { return width * static_cast<double>(characterCount(text)); };
  }
  presence::GlowPill pill(loop, driver.screens, sounds, host, options);
  pill.setReduceMotion(setup.reduceMotion);
  // Runs before the callbacks below are assigned, so a caller that sets one of the same members
  // here has it replaced. An empty `attach` is skipped.
  if (attach) attach(pill);
  std::optional<Rect> homeFrame;
  // Captures the variable by reference and not its value, so that later `home_frame` steps are
  // seen.
  pill.homeHoverFrame = [&homeFrame] { return homeFrame; };
  pill.onHomeHover = [&loop](bool value) {
    printJson(Json{{"event", "hover"}, {"value", value}, {"t", loopSeconds(loop)}});
  };
  pill.onSubmit = [&loop](const std::string& text) {
    printJson(Json{{"event", "submit"}, {"text", text}, {"t", loopSeconds(loop)}});
  };
  pill.onTypingCancelled = [&loop] { printJson(Json{{"event", "typing_cancelled"}, {"t", loopSeconds(loop)}}); };
  return runStepScript(steps, [&](const Json& step) -> StepOutcome {
    // Fresh for each step, so the message belongs to the step that failed.
    std::string why;
    if (!runPillStep(step, pill, driver, homeFrame, why)) return presenceUsage("pill", why);
    return std::nullopt;
  });
}

namespace {

Json cursorState(presence::AgentCursor& cursor, const MainLoop& loop) {
  // Taken once and used for the position and for all the animation keys, so that the line
  // describes a single moment.
  const double now = loopSeconds(loop);
  Json shown = Json::object();
  // JSON object keys are text, so the screen ids are turned into strings. The overlays are
  // dereferenced untested because the ids come from the cursor's own list.
  for (int id : cursor.overlays()) shown[std::to_string(id)] = cursor.overlay(id)->host().isVisible();
  Json state{{"event", "state"}, {"t", now}, {"overlays", cursor.overlays()}, {"shown", shown}};
  const std::optional<int> current = cursor.current();
  state["current"] = current ? Json(*current) : Json(nullptr);
  presence::AgentCursor::Overlay* overlay = current ? cursor.overlay(*current) : nullptr;
  // With no current overlay the last one in the list is described, so its position and fading can
  // still be followed. With overlays 1 and 2 and none current, the line shows `current` as null
  // and the values of 2.
  if (!overlay && !cursor.overlays().empty()) overlay = cursor.overlay(cursor.overlays().back());
  if (overlay) {
    state["at"] = overlay->at() ? pointArray(*overlay->at()) : Json(nullptr);
    // The position is worked out for a given time, so it can differ between two `state` steps that
    // have nothing but a `wait` between them.
    state["position"] = pointArray(overlay->cursor().presentedPosition(now));
    state["opacity"] = overlay->cursor().opacity;
    state["animations"] = Json{{"cursor", overlay->cursor().animationKeys(now)},
                               {"tip", overlay->tip().animationKeys(now)},
                               {"halo", overlay->halo().animationKeys(now)},
                               {"ring", overlay->ring().animationKeys(now)}};
  } else {
    // With no overlay at all the same keys are printed with null, zero or empty lists, so a reader
    // need not test whether they are there.
    state["at"] = nullptr;
    state["position"] = nullptr;
    state["opacity"] = 0;
    state["animations"] = Json{{"cursor", Json::array()}, {"tip", Json::array()}, {"halo", Json::array()},
                               {"ring", Json::array()}};
  }
  return state;
}

int runCursor(const ProbeContext&, const std::vector<std::string>& arguments) {
  ScreenOptions screenOptions;
  std::size_t i = 0;
  std::string why;
  for (; i < arguments.size() && arguments[i].rfind("--", 0) == 0; ++i) {
    bool taken = false;
    if (!readScreenOption(arguments, i, screenOptions, taken, why)) return presenceUsage("cursor", why);
    if (taken) continue;
    if (arguments[i] == "--windows") screenOptions.windows = true;
    else return presenceUsage("cursor", "unknown option " + arguments[i]);
  }
  const std::vector<Json> steps = readSteps(arguments, i, why);
  if (!why.empty()) return presenceUsage("cursor", why);
  applyNotch(screenOptions);
  // The cursor has no setup of its own, so a default one fills the parameter that it shares with
  // the pill.
  if (screenOptions.windows) return runPresenceWindows("cursor", PillSetup{}, steps);
  FakeMainLoop loop;
  draw::FakeScreens screens(screenOptions.screens);
  PresenceDriver driver{loop, screens, [&loop](double s) {
                          loop.runUntilIdle();
                          loop.advance(seconds(s));
                        },
                        {}};
  // Creates a headless host each time the cursor asks for one; the screen it is for does not
  // matter without a display.
  return runCursorSteps(steps, driver, [](const Screen&) { return std::make_unique<presence::HeadlessPanelHost>(); });
}

}  // namespace

int runCursorSteps(const std::vector<Json>& steps, PresenceDriver& driver, presence::OverlayHostFactory makeHost,
                   const std::function<void(presence::AgentCursor&)>& attach) {
  MainLoop& loop = driver.loop;
  commandStart = loop.clock().monotonicNow();
  presence::AgentCursor cursor(loop, driver.screens, std::move(makeHost));
  cursor.onOverlay = [&loop](int id) {
    printJson(Json{{"event", "overlay"}, {"screen", id}, {"t", loopSeconds(loop)}});
  };
  // Comes after onOverlay and before onGlide: a caller can replace or wrap the first, while
  // whatever it sets for the second is overwritten below.
  if (attach) attach(cursor);
  cursor.onGlide = [&loop](const presence::AgentCursor::Glide& glide) {
    printJson(Json{{"event", "glide"},
                   {"screen", glide.screen},
                   {"from", pointArray(glide.from)},
                   {"to", pointArray(glide.to)},
                   {"control", glide.control ? pointArray(*glide.control) : Json(nullptr)},
                   {"bend", glide.bend},
                   {"duration_ms", glide.durationMs},
                   {"t", loopSeconds(loop)}});
  };
  return runStepScript(steps, [&](const Json& step) -> StepOutcome {
    const std::string op = jsonStringOr(step, "op", "");
    if (op == "move") {
      const std::optional<double> x = jsonNumber(step, "x"), y = jsonNumber(step, "y");
      if (!x || !y) return presenceUsage("cursor", "move needs x and y");
      // The landing may be reported after this step has returned, during a later wait. The
      // callback therefore captures the loop, which outlives the script, and none of the step's
      // locals.
      cursor.move({*x, *y}, [&loop] { printJson(Json{{"event", "landed"}, {"t", loopSeconds(loop)}}); });
    } else if (op == "hide") {
      cursor.hide();
    } else if (op == "wait") {
      const std::optional<double> wait = waitSeconds(step);
      if (!wait) return presenceUsage("cursor", "wait needs seconds");
      driver.wait(*wait);
    } else if (op == "state") {
      printJson(cursorState(cursor, loop));
    } else {
      return presenceUsage("cursor", "unknown op " + op);
    }
    return std::nullopt;
  });
}

namespace {

const char* escapeName(EscapeAction action) {
  switch (action) {
    case EscapeAction::kKeepTeaching: return "keepTeaching";
    case EscapeAction::kCancelTeaching: return "cancelTeaching";
    case EscapeAction::kInterruptReply: return "interruptReply";
    case EscapeAction::kDismiss: return "dismiss";
  }
  return "?";
}

int runEscape(const std::vector<std::string>& arguments) {
  std::string why;
  // There are no options, so reading starts at word 0 and each word is a press.
  const std::vector<Json> presses = readSteps(arguments, 0, why);
  if (!why.empty()) return presenceUsage("escape", why);
  // Kept across the presses and handed to resolveEscape with each one, so the outcome can depend
  // on the press before. Nothing else in the loop writes it, and it is printed after the call, so
  // `last_press` shows what that press left behind.
  std::optional<double> lastPress;
  for (const Json& press : presses) {
    const Json* teaching = jsonMember(press, "teaching");
    const std::optional<double> now = jsonNumber(press, "now");
    const Json* reply = jsonMember(press, "reply");
    // `teaching` and `now` are required. `reply` may be left out and then counts as false, but
    // when it is there it must be a Boolean.
    if (!teaching || !teaching->is_boolean() || !now || (reply && !reply->is_boolean())) {
      return presenceUsage("escape", "a press needs teaching (a Boolean) and now (seconds)");
    }
    // Starts from zero for each press, so the printed number tells whether this press asked for an
    // interruption: 0 means that the function below was not called.
    int interrupts = 0;
    const bool stops = reply && reply->get<bool>();
    // The function stands in for interrupting a reply: it counts the call and answers with the
    // press's `reply`, so a script decides whether there was something to stop.
    const EscapeAction action = resolveEscape(teaching->get<bool>(), *now, lastPress, [&] {
      ++interrupts;
      return stops;
    });
    printJson(Json{{"action", escapeName(action)},
                   {"last_press", lastPress ? Json(*lastPress) : Json(nullptr)},
                   {"interrupts", interrupts}});
  }
  return 0;
}


// A page host that prints what the page would receive.
class PrintedSurface final : public surfaces::OnboardingSurface {
 public:
  explicit PrintedSurface(const MainLoop& loop) : loop_(loop) {}
  // The panel gets a real SurfaceView object to work with, owned here. Only the messages to the
  // page are replaced by printed lines.
  surfaces::SurfaceView& view() override { return view_; }
  void send(const Json& message) override {
    printJson(Json{{"event", "sent"}, {"message", message}, {"t", loopSeconds(loop_)}});
  }

 private:
  const MainLoop& loop_;
  surfaces::SurfaceView view_;
};

// A launcher that starts nothing and prints what it was asked to start.
class PrintedLauncher final : public ProcessLauncher {
 public:
  Result<std::shared_ptr<ChildProcess>> launch(const ProcessSpec& spec) override {
    // The program comes first, followed by its arguments, as in a real argument list.
    Json argv = Json::array({spec.program});
    for (const std::string& argument : spec.arguments) argv.push_back(argument);
    printJson(Json{{"event", "open"}, {"argv", argv}});
    // An error is returned since there is no child process to hand over. The caller therefore
    // takes its path for a failed launch, and the printed line is the evidence of what was asked
    // for.
    return Error{"not started"};
  }
};

int runHome(const ProbeContext& context, const std::vector<std::string>& arguments) {
  ScreenOptions screenOptions;
  bool readOnly = false;
  std::size_t i = 0;
  std::string why;
  for (; i < arguments.size() && arguments[i].rfind("--", 0) == 0; ++i) {
    bool taken = false;
    if (!readScreenOption(arguments, i, screenOptions, taken, why)) return presenceUsage("home", why);
    if (taken) continue;
    if (arguments[i] == "--read-only") readOnly = true;
    else if (arguments[i] == "--windows") screenOptions.windows = true;
    else return presenceUsage("home", "unknown option " + arguments[i]);
  }
  const std::vector<Json> steps = readSteps(arguments, i, why);
  if (!why.empty()) return presenceUsage("home", why);
  applyNotch(screenOptions);

  // The store dates what it saves by the machine's clock, not by the driver's loop.
  const SystemClock clock;
  ChatStoreSetup setup;
  // The setup takes the clock's address, so the clock is declared before the opened store and
  // outlives it.
  setup.clock = &clock;
  setup.readOnly = readOnly;
  setup.environment = context.environment;
  setup.data = context.folders.data;
  Result<std::unique_ptr<app::ChatStore>> opened = app::ChatStore::open(std::move(setup));
  if (!opened.ok()) {
    // Standard output may be buffered while standard error is not; flushing first keeps the lines
    // in order when both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  // A reference into the pointer that `opened` holds, which stays alive until the command returns
  // and so covers the windowed and the headless run alike.
  app::ChatStore& store = *opened.value();
  const Config config = buildConfig(context, nullptr);
  const std::string skillsRoot = surfaces::SurfaceData::skillsRoot(config);
  // Binds all that does not depend on the kind of window, so both paths run the same script. It
  // captures locals by reference and must not be kept after runHome returns.
  const auto run = [&](PresenceDriver& driver, presence::PanelHost& window) {
    return runHomeSteps(context, store, skillsRoot, steps, driver, window);
  };
  if (screenOptions.windows) return runHomeWindows(run);
  FakeMainLoop loop;
  draw::FakeScreens screens(screenOptions.screens);
  presence::HeadlessPanelHost window;
  PresenceDriver driver{loop, screens, [&loop](double s) {
                          loop.runUntilIdle();
                          loop.advance(seconds(s));
                        },
                        {}};
  return run(driver, window);
}

}  // namespace

int runHomeSteps(const ProbeContext& context, app::ChatStore& store, const std::string& skillsRoot,
                 const std::vector<Json>& steps, PresenceDriver& driver, presence::PanelHost& window) {
  MainLoop& loop = driver.loop;
  // Set before the panel exists, because the surface it is given stamps each message it sends.
  commandStart = loop.clock().monotonicNow();
  auto launcher = std::make_shared<PrintedLauncher>();
  // The opener is built on the printing launcher, so whatever the panel opens through it appears
  // as an `open` event and no program is started.
  GioDesktopOpener opener(launcher, context.environment);
  // The surface moves into the panel, so the steps below reach it through panel.surface().
  presence::HomePanel panel(loop, driver.screens, store, std::make_unique<PrintedSurface>(loop), window, opener,
                            skillsRoot);
  const auto event = [&loop](Json fields) {
    // `fields` is a copy, so the stamp can be added without touching the caller's value. The time
    // is read when the event is printed, not when its callback was set up.
    fields["t"] = loopSeconds(loop);
    printJson(fields);
  };
  panel.onAsk = [&](const std::string& text) { event(Json{{"event", "ask"}, {"text", text}}); };
  panel.onReply = [&](const std::string& id, const std::string& text) {
    event(Json{{"event", "reply"}, {"id", id}, {"text", text}});
  };
  panel.onStop = [&] { event(Json{{"event", "stop"}}); };
  panel.onHistory = [&] { event(Json{{"event", "history"}}); };
  panel.onSettings = [&] { event(Json{{"event", "settings"}}); };
  panel.onReady = [&] { event(Json{{"event", "ready"}}); };

  return runStepScript(steps, [&](const Json& step) -> StepOutcome {
    const std::string op = jsonStringOr(step, "op", "");
    if (op == "msg") {
      const std::optional<std::string> type = jsonString(step, "type");
      const Json* payload = jsonMember(step, "payload");
      if (!type || (payload && !payload->is_object())) return presenceUsage("home", "msg needs a type and an object payload");
      // The step is read-only, so the payload is copied before the type is added. The step's type
      // replaces a `type` in the payload: "x" with {"a":1} becomes {"a":1,"type":"x"}.
      Json body = payload ? *payload : Json::object();
      body["type"] = *type;
      // Calls the surface's message handler directly, the way into the panel that a page's message
      // would take. The test is needed because calling an empty handler would throw.
      if (panel.surface().onMessage) panel.surface().onMessage(*type, body);
    } else if (op == "show") {
      panel.show();
      // Asked for after show(), so it reports where the panel ended up. With no rectangle there is
      // no `placed` event, and the step still succeeds.
      const std::optional<Rect> frame = panel.screenRect();
      if (frame) event(Json{{"event", "placed"}, {"frame", rectArray(*frame)}});
    } else if (op == "hide") {
      panel.hide();
    } else if (op == "select") {
      const std::optional<presence::HomeTab> tab = presence::homeTabNamed(jsonStringOr(step, "tab", ""));
      if (!tab) return presenceUsage("home", "select needs a tab");
      panel.select(*tab);
    } else if (op == "progress") {
      const std::optional<std::string> text = jsonString(step, "text");
      if (!text) return presenceUsage("home", "progress needs a text");
      panel.progress(*text);
    } else if (op == "begin") {
      const std::optional<std::string> text = jsonString(step, "text");
      const std::optional<ChatKind> kind = chatKindNamed(jsonStringOr(step, "kind", "request"));
      if (!text || !kind) return presenceUsage("home", "begin needs a text and a known kind");
      // Goes to the store and not through the panel, which was built on the same store. The id is
      // printed because the store creates it and the script cannot know it beforehand.
      event(Json{{"event", "id"}, {"id", store.begin(*text, *kind)}});
    } else if (op == "add_task") {
      const std::optional<std::string> id = jsonString(step, "id"), task = jsonString(step, "task");
      const Json* title = jsonMember(step, "title");
      // A null title counts as no title; any other value that is not text is refused before the
      // store is changed.
      if (!id || !task || (title && !title->is_string() && !title->is_null())) {
        return presenceUsage("home", "add_task needs an id and a task");
      }
      store.addTask(*id, *task, ChatKind::kTask,
                    title && title->is_string() ? std::optional(title->get<std::string>()) : std::nullopt);
    } else if (op == "wait") {
      const std::optional<double> wait = waitSeconds(step);
      if (!wait) return presenceUsage("home", "wait needs seconds");
      // Comes before the wait, so that whatever the finished work leaves for the loop is run by
      // this wait and not by a later one.
      panel.finishBackgroundWork();
      driver.wait(*wait);
    } else if (op == "state") {
      const std::optional<Rect> frame = panel.screenRect();
      event(Json{{"event", "state"},
                 {"selected", panel.selected() ? Json(*panel.selected()) : Json(nullptr)},
                 {"requested_tab",
                  panel.requestedTab() ? Json(presence::homeTabName(*panel.requestedTab())) : Json(nullptr)},
                 {"running_id", panel.runningId() ? Json(*panel.runningId()) : Json(nullptr)},
                 {"steps", panel.steps()},
                 {"skills", panel.skills()},
                 {"thumbnails", panel.thumbnails()},
                 {"screen_rect", frame ? rectArray(*frame) : Json(nullptr)}});
    } else {
      return presenceUsage("home", "unknown op " + op);
    }
    return std::nullopt;
  });
}


int runPresenceCommand(const ProbeContext& context, const std::string& command,
                       const std::vector<std::string>& arguments) {
  if (command == "pill") return runPill(context, arguments);
  if (command == "cursor") return runCursor(context, arguments);
  if (command == "home") return runHome(context, arguments);
  if (command == "thinking") return runThinkingCommand(arguments);
  // Reached for any name not tested above, so a new command needs its own line before this one.
  // Like `thinking`, `escape` takes nothing from the context.
  return runEscape(arguments);
}

}  // namespace orvanel::app::probe
