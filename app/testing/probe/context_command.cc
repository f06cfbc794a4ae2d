// The probe's screen and pointing context commands.
//   note format --app A --bundle B --window W [--url U] [--selected S] [--pointer P]
//               [--clipboard C --clipboard-age SECONDS] [--visible V]
//   note voice-text                  (the note on standard input)
//   ax-walk --pid N --budget SECONDS
//   ocr
//   screen [--history] [--history-ocr TEXT] [--disabled] STEP…
//   pointing bounds X,Y… [--padding P] | local-crop RECT RECT | cocoa X,Y TOP | rect-text RECT
#include "app/testing/probe/context_command.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/prefs/notification_center.h"
#include "app/shell/desktop_permissions.h"
#include "app/screen/conversation_reader.h"
#include "app/screen/screen_note.h"
#include "app/screen/screen_text.h"
#include "app/screen/speech_context.h"
#include "app/screen/visible_text.h"
#include "app/screen/overlay_drawing.h"
#include "app/screen/pointed_context.h"
#include "app/screen/pointing_geometry.h"
#include "app/screen/pointing_overlay.h"
#include "base/json_reader.h"

namespace orvanel::app::probe {
namespace {

using screen::SpeechContext;
using screen::SpeechSnapshot;
namespace geometry = screen::PointingGeometry;

// 16 shifted left by 20 bits is 16,777,216 bytes. The test against it is "greater than", so a note
// of exactly that size still passes.
constexpr std::size_t kNoteInputLimit = 16u << 20;

// Returns the usage status so that a caller can report and leave in one statement. Failures while
// running, such as a picture that can't be written, return 1 instead.
int complain(const std::string& why) {
  std::fprintf(stderr, "corvantis-probe: %s\n", why.c_str());
  return kUsage;
}

std::optional<double> number(const std::string& text) {
  // Empty text needs its own test: strtod would stop where it began, which is also the end of the
  // text, and the check below would accept it as 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, so "12px" fails because strtod stops after two of its four
  // characters. The finite test turns away "inf", "nan" and overflowing values such as "1e999".
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "X,Y,…" with exactly `count` numbers.
std::optional<std::vector<double>> numbers(const std::string& text, std::size_t count) {
  std::vector<double> values;
  std::size_t start = 0;
  while (true) {
    // Each pass takes the piece up to the next comma, or the rest of the text when there is none.
    // For "1,2," the last piece is empty, number() refuses it and the whole list is rejected, as
    // it is for a doubled comma.
    const std::size_t comma = text.find(',', start);
    const std::optional<double> value =
        number(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The count is compared only after every piece has parsed; "1,2,3" is refused when two numbers
  // are wanted.
  if (values.size() != count) return std::nullopt;
  return values;
}

std::optional<platform::Point> pointFrom(const std::string& text) {
  const auto values = numbers(text, 2);
  if (!values) return std::nullopt;
  return platform::Point{(*values)[0], (*values)[1]};
}

std::optional<platform::Rect> rectFrom(const std::string& text) {
  // Four numbers in the order X,Y,W,H. Their signs aren't checked here, so a negative width or
  // height reaches the caller.
  const auto values = numbers(text, 4);
  if (!values) return std::nullopt;
  return platform::Rect{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

Json rectJson(const std::optional<platform::Rect>& rect) {
  // A missing rectangle becomes JSON null, so commands can print an optional result without a
  // separate case.
  if (!rect) return nullptr;
  return Json{{"x", rect->x}, {"y", rect->y}, {"width", rect->width}, {"height", rect->height}};
}

int noteCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return complain("note needs format or voice-text");
  if (arguments[0] == "voice-text" && arguments.size() == 1) {
    std::string input;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
      input.append(buffer, got);
      // The size is tested after each block is added, so the text held in memory passes the limit
      // by at most one 64 KiB buffer before the command gives up.
      if (input.size() > kNoteInputLimit) return complain("the note is larger than 16 MiB");
    }
    printJson(screen::voiceText(input));
    return 0;
  }
  if (arguments[0] != "format") return complain("note needs format or voice-text");
  screen::NoteFields fields;
  // These record that an option was given, not that it has text: --window with an empty value
  // satisfies the check below.
  bool app = false, bundle = false, window = false;
  // Words are read in name and value pairs, starting after "format". A value is taken as it stands
  // even if it begins with "--", and a repeated option keeps its last value.
  for (std::size_t i = 1; i < arguments.size(); i += 2) {
    if (i + 1 >= arguments.size()) return complain(arguments[i] + " needs a value");
    const std::string& name = arguments[i];
    const std::string& value = arguments[i + 1];
    if (name == "--app")
      fields.app = value, app = true;
    else if (name == "--bundle")
      fields.bundle = value, bundle = true;
    else if (name == "--window")
      fields.window = value, window = true;
    else if (name == "--url")
      fields.url = value;
    else if (name == "--selected")
      fields.selected = value;
    else if (name == "--pointer")
      fields.pointer = value;
    else if (name == "--clipboard")
      fields.clipboard = value;
    else if (name == "--visible")
      fields.visible = value;
    else if (name == "--clipboard-age") {
      fields.clipboardAge = number(value);
      // number() returns nullopt for bad text, which would look the same as an option that wasn't
      // given, so it is reported here at once.
      if (!fields.clipboardAge) return complain("--clipboard-age needs a number");
    } else {
      return complain("unknown note format option " + name);
    }
  }
  if (!app || !bundle || !window) return complain("note format needs --app, --bundle and --window");
  // The two sides differ when exactly one of the pair was given. Both or neither is accepted.
  if (fields.clipboard.has_value() != fields.clipboardAge.has_value()) {
    return complain("--clipboard and --clipboard-age go together");
  }
  printJson(screen::format(fields));
  return 0;
}

// The launcher's recognition, as the app starts it.
screen::ScreenTextCommand recognitionCommand(const ProbeContext& probe) {
  // The configuration is built without preferences, so recognition doesn't depend on the store
  // being opened.
  return screen::recognitionCommand(buildConfig(probe, nullptr));
}

std::unique_ptr<platform::Desktop> chosenDesktop(const ProbeContext& probe) {
  // Whatever the chooser reports goes to standard error, which leaves standard output to the JSON
  // results.
  return shell::chooseDesktop(probe.environment, probe.desktopOptions, [](const std::string& line) {
    std::fprintf(stderr, "corvantis-probe: %s\n", line.c_str());
  });
}

int axWalkCommand(const ProbeContext& probe, const std::vector<std::string>& arguments) {
  std::optional<double> pid, budget;
  // Only complete pairs are read here. An odd last word is passed over and then caught by the
  // count below.
  for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
    if (arguments[i] == "--pid")
      pid = number(arguments[i + 1]);
    else if (arguments[i] == "--budget")
      budget = number(arguments[i + 1]);
    else
      return complain("unknown ax-walk option " + arguments[i]);
  }
  // Four words with both values set means that each option was given exactly once: "--pid 1 --pid
  // 2" has the right count but leaves the budget empty. A budget of zero is allowed.
  if (arguments.size() != 4 || !pid || !budget || *budget < 0)
    return complain("ax-walk needs --pid N --budget SECONDS");
  const std::unique_ptr<platform::Desktop> desktop = chosenDesktop(probe);
  const SystemClock clock;
  const platform::Element app = desktop->applicationElement(static_cast<platform::ProcessId>(*pid));
  const platform::AXRead read = desktop->copyAttributeValue(app, "AXFocusedWindow");
  // This stays empty if the read fails or yields something other than an element. The walk is
  // still called and its result printed, so having no focused window isn't a usage error.
  std::optional<platform::Element> window;
  if (read.error == platform::kAXErrorSuccess) {
    if (const auto* element = std::get_if<platform::Element>(&read.value)) window = *element;
  }
  printJson(screen::visibleText(*desktop, clock, window, *budget));
  return 0;
}

int ocrCommand(const ProbeContext& probe, const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return complain("ocr takes no arguments");
  const std::optional<std::string> text = screen::screenText(recognitionCommand(probe));
  // Null means that no text came back, which a reader can tell from an empty string. The status is
  // 0 in both cases.
  printJson(text ? Json(*text) : Json(nullptr));
  return 0;
}

Json snapshotJson(const std::optional<SpeechSnapshot>& snapshot) {
  if (!snapshot) return nullptr;
  // The bundle member is always present and may be null, whereas url is left out altogether when
  // the snapshot has none. Code that reads this output has to handle both forms.
  Json value{{"app", snapshot->app},
             {"bundle", snapshot->bundle ? Json(*snapshot->bundle) : Json(nullptr)},
             {"text", snapshot->text},
             {"visible_count", snapshot->visibleCount},
             {"window", snapshot->window}};
  if (snapshot->url) value["url"] = *snapshot->url;
  return value;
}

// Runs the loop for `seconds`.
void runFor(GlibMainLoop& loop, double seconds) {
  // The wait keeps turning the loop, so captures started earlier can go on and deliver their
  // results meanwhile; a plain sleep would hold them up. The timer may refer to this local because
  // the function can't return before it has fired.
  bool done = false;
  const TaskId timer = loop.runAfter(orvanel::seconds(seconds), [&done] { done = true; });
  while (!done) loop.iterate(true);
  loop.cancel(timer);
}

int screenCommand(const ProbeContext& probe, const std::vector<std::string>& arguments) {
  bool history = false, disabled = false;
  std::optional<std::string> historyText;
  std::vector<Json> steps;
  // All steps are parsed before the preferences or the desktop are opened, so malformed JSON stops
  // the command before any step has run. The "op" names are checked later, when each step is
  // reached.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--history") {
      history = true;
    } else if (arguments[i] == "--disabled") {
      disabled = true;
    } else if (arguments[i] == "--history-ocr" && i + 1 < arguments.size()) {
      // Moves past the text so that it isn't read as a step. If the option is the last word it has
      // no text, falls through to the JSON branch and is refused there.
      historyText = arguments[++i];
    } else {
      Result<Json> step = parseJsonDocument(arguments[i]);
      if (!step.ok() || !step.value().is_object())
        return complain("a screen step must be a JSON object");
      steps.push_back(std::move(step).value());
    }
  }

  NotificationCenter center;
  std::optional<AppPreferences> opened = openPreferencesOrReport(probe, center);
  // Preferences that can't be opened give status 1, as a failure of the run and not of the command
  // line.
  if (!opened) return 1;
  const AppPreferences preferences = std::move(*opened);
  std::mutex preferencesMutex;
  const screen::ScreenTextCommand recognition = recognitionCommand(probe);

  // The order of these declarations matters. The wrapper uses the backend, and the pump and the
  // reader below use the loop and the wrapper. Locals are destroyed in reverse order, so each user
  // goes before what it refers to.
  const std::unique_ptr<platform::Desktop> backend = chosenDesktop(probe);
  SerializedDesktop desktop(*backend);
  GlibMainLoop loop;
  DesktopPump pump(loop, desktop);

  SpeechContext::HistoryOCR hook;
  // The hook stays empty unless both --history and --history-ocr were given; the text alone has no
  // effect.
  if (history && historyText) {
    hook = [&loop, text = *historyText](std::int32_t pid,
                                        const std::string& window) -> std::optional<std::string> {
      // The event is posted to the loop instead of being printed in the call itself, so its line
      // is written from the loop. The closure copies pid and window because it runs after the
      // call, when the window reference may no longer be valid.
      loop.post([pid, window] {
        printJson(Json{{"event", "history_ocr"}, {"pid", pid}, {"window", window}});
      });
      return text;
    };
  }
  screen::SpeechContextDeps deps{loop, desktop,
                                  [&](const std::string& bundle) {
                                    // The lock makes overlapping calls of this callback take turns
                                    // at reading the preferences.
                                    const std::lock_guard lock(preferencesMutex);
                                    return preferences.captures(bundle);
                                  },
                                  [recognition] { return screen::screenText(recognition); },
                                  nullptr};
  // --disabled arrives here inverted, as an enabled flag of false. The steps still run against the
  // reader.
  SpeechContext reader(std::move(deps), !disabled, history, hook);

  // Steps start in order, but a capture isn't awaited before the next step begins. Only a wait
  // step and the loop after the last step turn the main loop here, so two captures in a row are
  // both requested before it runs again.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Json& step = steps[i];
    // A step without "op" yields an empty name and ends in the unknown step branch.
    const std::string op = step.value("op", "");
    if (op == "capture") {
      const bool finalOnly = step.value("final_only", false);
      // The step index is copied into the callback, since the result may arrive while a later step
      // is running. Its "step" member lets a reader match each snapshot to its request.
      reader.capture(finalOnly, [i](std::optional<SpeechSnapshot> snapshot) {
        printJson(Json{{"event", "snapshot"}, {"step", i}, {"snapshot", snapshotJson(snapshot)}});
      });
    } else if (op == "wait") {
      const Json* seconds = jsonMember(step, "seconds");
      if (seconds == nullptr || !seconds->is_number() || seconds->get<double>() < 0)
        return complain("wait needs seconds");
      runFor(loop, seconds->get<double>());
    } else {
      return complain("unknown screen step " + step.dump());
    }
  }
  while (reader.openDeliveries() > 0) loop.iterate(true);
  // Reached only when no delivery is open any more, so requested snapshots aren't lost by leaving
  // early.
  return 0;
}

// Writes `bytes` to `path` whole; false on failure.
bool writeWhole(const std::string& path, const std::string& bytes) {
  // The file is opened in binary mode and replaced if it exists; the "e" keeps the descriptor from
  // being passed on to programs started by exec.
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close comes first in the expression so that it happens even after a short write. It also
  // flushes buffered bytes, so a full disk may show up only here and must count as a failure.
  return std::fclose(file) == 0 && written;
}

int pointingRunCommand(const ProbeContext& probe, const std::vector<std::string>& arguments) {
  std::string out;
  std::vector<Json> steps;
  // Index 0 holds the word "run". --out may stand anywhere among the steps, and the last one given
  // wins.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--out" && i + 1 < arguments.size()) {
      out = arguments[++i];
      continue;
    }
    Result<Json> step = parseJsonDocument(arguments[i]);
    if (!step.ok() || !step.value().is_object())
      return complain("a pointing step must be a JSON object");
    steps.push_back(std::move(step).value());
  }
  if (out.empty()) return complain("pointing run needs --out DIR");

  const std::unique_ptr<platform::Desktop> backend = chosenDesktop(probe);
  SerializedDesktop desktop(*backend);
  GlibMainLoop loop;
  DesktopPump pump(loop, desktop);
  screen::DesktopFrameSource frames(desktop);
  screen::PointedContext pointed(loop, desktop, frames);
  // This is 1 while a capture is awaited and 0 otherwise. It isn't a running total, because at
  // most one capture is in flight at a time.
  int running = 0;
  bool failed = false;

  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Json& step = steps[i];
    const std::string op = step.value("op", "");
    if (op == "capture") {
      const Json* rect = jsonMember(step, "rect");
      if (rect == nullptr || !rect->is_array() || rect->size() != 4)
        return complain("capture needs rect [x,y,w,h]");
      // Every element is checked before the conversions below, because get<double>() throws on a
      // value such as a string.
      for (const Json& value : *rect) {
        if (!value.is_number()) return complain("capture needs rect [x,y,w,h]");
      }
      // A new capture abandons the one in flight, whose completion never runs.
      running = 1;
      pointed.capture(
          platform::Rect{(*rect)[0].get<double>(), (*rect)[1].get<double>(),
                         (*rect)[2].get<double>(), (*rect)[3].get<double>()},
          [i, &out, &running, &failed](screen::PointedSnapshot snapshot) {
            Json images = Json::array();
            for (std::size_t k = 0; k < snapshot.images.size(); ++k) {
              // Steps count from 0 and pictures from 1, so the first picture of the third step is
              // "2-1.jpg" in the output directory.
              const std::string path =
                  out + "/" + std::to_string(i) + "-" + std::to_string(k + 1) + ".jpg";
              // A failed write is only noted, so the other pictures are still tried and the event
              // is still printed with every path. The failure decides the exit status at the end.
              if (!writeWhole(path, snapshot.images[k])) failed = true;
              images.push_back(path);
            }
            printJson(Json{
                {"event", "pointed"}, {"step", i}, {"text", snapshot.text}, {"images", images}});
            running = 0;
          });
    } else if (op == "cancel") {
      pointed.cancel();
      // Cleared by hand so that the final loop doesn't wait for the capture that was just
      // cancelled.
      running = 0;
    } else if (op == "wait") {
      const Json* seconds = jsonMember(step, "seconds");
      if (seconds == nullptr || !seconds->is_number() || seconds->get<double>() < 0)
        return complain("wait needs seconds");
      runFor(loop, seconds->get<double>());
    } else {
      return complain("unknown pointing step " + step.dump());
    }
  }
  while (running > 0) loop.iterate(true);
  // Checked after the last capture has finished, so one message covers any number of failed
  // pictures.
  if (failed) {
    std::fprintf(stderr, "corvantis-probe: could not write a picture into %s\n", out.c_str());
    return 1;
  }
  return 0;
}

// The words after `flag` up to the next word that starts with "--".
std::vector<std::string> wordsAfter(const std::vector<std::string>& arguments,
                                    const std::string& flag) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The search goes on after a match, so a flag given twice contributes the words of both
    // places. A flag that is absent gives an empty list.
    if (arguments[i] != flag) continue;
    // Only a double dash ends the list, so a point with a negative coordinate such as "-5,10"
    // still counts as a word.
    for (std::size_t j = i + 1; j < arguments.size() && arguments[j].rfind("--", 0) != 0; ++j) {
      // "X,Y X,Y" given as one word counts as several.
      std::size_t start = 0;
      while (start <= arguments[j].size()) {
        const std::size_t blank = arguments[j].find(' ', start);
        const std::string word = arguments[j].substr(
            start, blank == std::string::npos ? std::string::npos : blank - start);
        // Neighbouring, leading or trailing blanks produce empty pieces, which are dropped: "1,2
        // 3,4" gives exactly two words.
        if (!word.empty()) words.push_back(word);
        if (blank == std::string::npos) break;
        start = blank + 1;
      }
    }
  }
  return words;
}

int overlayPngCommand(const std::vector<std::string>& arguments) {
  std::vector<platform::Rect> frames;
  std::vector<platform::Point> points;
  for (const std::string& word : wordsAfter(arguments, "--frames")) {
    const auto rect = rectFrom(word);
    if (!rect) return complain("a frame is X,Y,W,H");
    frames.push_back(*rect);
  }
  for (const std::string& word : wordsAfter(arguments, "--points")) {
    const auto point = pointFrom(word);
    if (!point) return complain("a point is X,Y");
    points.push_back(*point);
  }
  const std::vector<std::string> out = wordsAfter(arguments, "--out");
  // Exactly one word is required. A directory name with a blank in it is split by wordsAfter,
  // counts as two and is refused.
  if (out.size() != 1) return complain("overlay-png needs --out DIR");
  screen::PointingOverlay overlay(false, frames);
  overlay.show(points);
  Json panels = Json::array();
  // Frames and paths are read by the same index, so panel i is drawn from the path list for frame
  // i. They are read after show() has been given the points.
  for (std::size_t i = 0; i < overlay.frames().size(); ++i) {
    const platform::Rect& frame = overlay.frames()[i];
    Json local = Json::array();
    for (const platform::Point& point : overlay.paths()[i])
      local.push_back(Json::array({point.x, point.y}));
    panels.push_back(Json{{"frame", rectJson(frame)}, {"points", local}});
    const std::string path = out[0] + "/panel-" + std::to_string(i) + ".png";
    // The picture size drops any fraction of the frame's size: a width of 1920.5 gives 1920. The
    // first failure ends the command before the JSON is printed, while panels already written stay
    // on disk.
    if (!screen::writePanelPng(path, static_cast<int>(frame.width),
                                 static_cast<int>(frame.height), overlay.paths()[i])) {
      std::fprintf(stderr, "corvantis-probe: could not write %s\n", path.c_str());
      return 1;
    }
  }
  printJson(Json{{"panels", panels}});
  return 0;
}

int pointingCommand(const ProbeContext& probe, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return complain("pointing needs a command");
  const std::string& what = arguments[0];
  // The handlers get the full list, with the subcommand still at index 0, which is why
  // pointingRunCommand starts reading at 1.
  if (what == "run") return pointingRunCommand(probe, arguments);
  if (what == "overlay-png") return overlayPngCommand(arguments);
  if (what == "overlay") {
    std::vector<platform::Point> points;
    for (const std::string& word : wordsAfter(arguments, "--points")) {
      const auto point = pointFrom(word);
      if (!point) return complain("a point is X,Y");
      points.push_back(*point);
    }
    const std::vector<std::string> hold = wordsAfter(arguments, "--hold");
    // No value, several values and text that isn't a number all become nullopt and share one usage
    // message. Zero seconds is accepted.
    const std::optional<double> seconds = hold.size() == 1 ? number(hold[0]) : std::nullopt;
    if (!seconds || *seconds < 0) return complain("overlay needs --hold SECONDS");
    return runOverlayCommand(points, *seconds);
  }
  if (what == "bounds") {
    std::vector<platform::Point> points;
    // This padding applies unless --padding replaces it. The option may stand before, between or
    // after the points, since they are only collected here and used once the loop is done.
    double padding = 12.0;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      if (arguments[i] == "--padding" && i + 1 < arguments.size()) {
        const std::optional<double> value = number(arguments[++i]);
        if (!value) return complain("--padding needs a number");
        padding = *value;
        continue;
      }
      const std::optional<platform::Point> point = pointFrom(arguments[i]);
      if (!point) return complain("a point is X,Y");
      points.push_back(*point);
    }
    printJson(rectJson(geometry::bounds(points, padding)));
    return 0;
  }
  if (what == "local-crop" && arguments.size() == 3) {
    const auto rect = rectFrom(arguments[1]);
    const auto display = rectFrom(arguments[2]);
    if (!rect || !display) return complain("a rectangle is X,Y,W,H");
    // The order matters: the rectangle to crop comes first and the display second. If there is no
    // resulting rectangle, null is printed.
    printJson(rectJson(geometry::localCrop(*rect, *display)));
    return 0;
  }
  if (what == "cocoa" && arguments.size() == 3) {
    const auto point = pointFrom(arguments[1]);
    const auto top = number(arguments[2]);
    if (!point || !top) return complain("cocoa needs X,Y TOP");
    const platform::Point flipped = geometry::cocoa(*point, *top);
    printJson(Json{{"x", flipped.x}, {"y", flipped.y}});
    return 0;
  }
  if (what == "rect-text" && arguments.size() == 2) {
    const auto rect = rectFrom(arguments[1]);
    if (!rect) return complain("a rectangle is X,Y,W,H");
    printJson(geometry::rectText(*rect));
    return 0;
  }
  // A known word with the wrong number of arguments also ends here, because the branches for
  // local-crop, cocoa and rect-text test the count along with the name.
  return complain("unknown pointing command " + what);
}

}  // namespace

int runContextCommand(const ProbeContext& context, const std::string& command,
                      const std::vector<std::string>& arguments) {
  // The note command works from its arguments and standard input alone, so it gets no context. The
  // others need it to choose a desktop or build a configuration.
  if (command == "note") return noteCommand(arguments);
  if (command == "ax-walk") return axWalkCommand(context, arguments);
  if (command == "ocr") return ocrCommand(context, arguments);
  if (command == "screen") return screenCommand(context, arguments);
  if (command == "pointing") return pointingCommand(context, arguments);
  return complain("unknown command " + command);
}

}  // namespace orvanel::app::probe
