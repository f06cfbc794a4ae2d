// The probe's `teach record`: one demonstration recorded on the configured desktop by a
// TeachRecorder of its own, with its activity lines, its summary and, on request, the
// stills pulled from its video and the video archived into a folder.
//
//   teach record [--seconds S] [--ignore-rect X,Y,W,H] [--extract] [--archive DIR]
//
// Everything runs on the probe's clock, so `--speed N` makes the recording, the desktop's
// timeline, the stream and the screenshot limit N times faster.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>

#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/core/log/app_log.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/testing/probe/teach_command.h"
#include "app/shell/desktop_permissions.h"
#include "app/teach/screen_recorder.h"
#include "app/teach/teach_recorder.h"
#include "app/teach/teach_screenshot.h"

namespace orvanel::app::probe {
namespace {

int recordUsage(const std::string& why) {
  std::fprintf(stderr,
               "corvantis-probe: %s\nusage: corvantis-probe teach record [--seconds S] "
               "[--ignore-rect X,Y,W,H] [--extract] [--archive DIR]\n",
               why.c_str());
  return kUsage;
}

struct RecordOptions {
  double seconds = 3;
  platform::Rect ignored{};
  bool extract = false;
  std::optional<std::string> archive;
};

std::optional<double> secondsIn(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// The options, or the complaint.
std::variant<RecordOptions, std::string> readRecordOptions(const std::vector<std::string>& arguments) {
  RecordOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (word == "--seconds" && hasValue) {
      const std::optional<double> seconds = secondsIn(arguments[++i]);
      if (!seconds) return std::string("--seconds takes a number of seconds");
      options.seconds = *seconds;
    } else if (word == "--ignore-rect" && hasValue) {
      double x = 0, y = 0, w = 0, h = 0;
      char tail = 0;
      if (std::sscanf(arguments[++i].c_str(), "%lf,%lf,%lf,%lf%c", &x, &y, &w, &h, &tail) != 4 ||
          !std::isfinite(x) || !std::isfinite(y) || !(w >= 0) || !(h >= 0) || !std::isfinite(w) ||
          !std::isfinite(h)) {
        return std::string("--ignore-rect takes X,Y,W,H");
      }
      options.ignored = platform::Rect{x, y, w, h};
    } else if (word == "--extract") {
      options.extract = true;
    } else if (word == "--archive" && hasValue) {
      options.archive = arguments[++i];
    } else {
      return "unknown record option " + word;
    }
  }
  return options;
}

Json summaryJson(const TeachSummary& summary, const std::vector<std::string>& video, int shown) {
  return Json{{"event", "summary"},
              {"directory", summary.directory},
              {"actions", summary.actions},
              {"substantive", summary.substantive},
              {"frames", summary.frames},
              {"seconds", summary.seconds},
              {"video", video},
              {"shown", shown}};
}

}  // namespace

int runTeachRecordCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  const auto read = readRecordOptions(arguments);
  if (const auto* why = std::get_if<std::string>(&read)) return recordUsage(*why);
  const RecordOptions options = std::get<RecordOptions>(read);

  GlibMainLoop loop(context.options.speed);
  const AppLog log(context.options.appLog, loop.clock());
  const Trace trace = log.tracer();
  const Config config = buildConfig(context, nullptr);
  const std::unique_ptr<platform::Desktop> backend =
      shell::chooseDesktop(context.environment, context.desktopOptions,
                           [&trace](const std::string& line) { trace(line); });
  SerializedDesktop desktop(*backend);
  DesktopPump pump(loop, desktop);

  TeachRecorderSetup setup;
  setup.environment = context.environment;
  setup.data = context.folders.data;
  setup.trace = trace;
  setup.screenshot = teachEngineScreenshot(teachScreenshotCommand(config), loop.clock(), trace);
  setup.waiting = desktop.waiting();
  setup.video = screenRecorderFactory(loop, desktop, trace, setup.waiting);
  TeachRecorder recorder(loop, desktop, std::move(setup));
  int shown = 0;
  recorder.ignoreRect = [ignored = options.ignored] { return ignored; };
  recorder.onAction = [](const std::string& line) { printJson(Json{{"event", "action"}, {"line", line}}); };
  recorder.onMilestone = [](const std::string& line) { printJson(Json{{"event", "milestone"}, {"line", line}}); };
  recorder.onFrame = [&shown](const platform::RgbaImage&) { ++shown; };

  const auto runUntil = [&loop](const bool& done) {
    while (!done) loop.iterate(true);
  };

  if (const std::optional<TeachRecorder::StartFailure> failed = recorder.start()) {
    if (failed->refusal) {
      // Test mode refuses the real teaching folder: the program stops with the refusal.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", failed->message.c_str());
      return 1;
    }
    printJson(Json{{"event", "start"}, {"message", failed->message}});
    return 1;
  }
  printJson(Json{{"event", "start"}, {"message", nullptr}});

  bool recorded = false;
  loop.runAfter(orvanel::seconds(options.seconds), [&recorded] { recorded = true; });
  runUntil(recorded);
  const std::optional<TeachSummary> summary = recorder.stop();
  // Callbacks posted before the stop still arrive in order before the summary.
  bool settled = false;
  loop.post([&settled] { settled = true; });
  runUntil(settled);
  if (!summary) return 1;
  // The summary names the finished segments: the video's finish goes on after the stop.
  std::vector<std::string> video;
  waitThrough(desktop.waiting(), [&summary, &video] { video = summary->finishedVideo(); });
  printJson(summaryJson(*summary, video, shown));

  if (options.extract) {
    bool extracted = false;
    TeachRecorder::extractFrames(loop, *summary, trace, [&extracted] {
      printJson(Json{{"event", "extracted"}});
      extracted = true;
    });
    runUntil(extracted);
  }
  if (options.archive) {
    bool archived = false;
    TeachRecorder::archive(loop, *summary, *options.archive, trace, [&archived] {
      printJson(Json{{"event", "archived"}});
      archived = true;
    });
    runUntil(archived);
  }
  return 0;
}

}  // namespace orvanel::app::probe
