// The gestures as a person would make them, reported line by line.
#include "app/testing/probe/gestures_command.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/core/log/app_log.h"
#include "app/core/loop/fake_main_loop.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/presence/loop_listener_adapter.h"
#include "app/presence/right_command_tap.h"
#include "app/shell/desktop_permissions.h"
#include "platform/input/listener_selection.h"

namespace orvanel::app::probe {
namespace {

int gesturesUsage(const std::string& why) {
  std::fprintf(
      stderr,
      "corvantis-probe: %s\nusage: corvantis-probe gestures [--listen SECONDS] [--no-undo]\n",
      why.c_str());
  return kUsage;
}

// Whole coordinates print as integers.
Json strokeCoordinate(double value) {
  if (std::nearbyint(value) == value && std::fabs(value) < 1e15)
    return Json(static_cast<std::int64_t>(value));
  return Json(value);
}

Json strokeJson(const std::vector<ports::Point>& points) {
  Json list = Json::array();
  for (const ports::Point& point : points)
    list.push_back(Json::array({strokeCoordinate(point.x), strokeCoordinate(point.y)}));
  return list;
}

double gestureSeconds(const MainLoop& loop) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(loop.clock().monotonicNow()).count();
  return static_cast<double>(ms) / 1000.0;
}

int listenForGestures(const ProbeContext& context, MainLoop& loop, double listenSeconds, bool undo,
                      const std::function<void(double)>& run) {
  const AppLog log(context.options.appLog, loop.clock());
  const Trace trace = log.tracer();
  presence::LoopListenerAdapter listenerLoop(loop);
  Result<std::unique_ptr<platform::input::InputListener>> listener =
      platform::input::listenerFromEnvironment(context.environment, listenerLoop);
  if (!listener.ok()) {
    std::fprintf(stderr, "corvantis-probe: %s\n", listener.error().c_str());
    return 1;
  }
  std::unique_ptr<platform::Desktop> desktop =
      shell::chooseDesktop(context.environment, context.desktopOptions,
                           [&trace](const std::string& line) { trace(line); });

  presence::RightCommandTap::Seams seams;
  seams.loop = &loop;
  seams.trace = trace;
  seams.accessibilityTrusted = [&desktop] { return desktop->accessibilityTrusted(); };
  seams.listener = std::move(listener).value();
  presence::RightCommandTap tap(std::move(seams));
  const auto report = [&loop](const char* event, std::optional<Json> points = std::nullopt) {
    Json line{{"event", event}};
    if (points) line["points"] = *points;
    line["t"] = gestureSeconds(loop);
    printJson(line);
  };
  tap.onTap = [&] { report("tap"); };
  if (undo) tap.onUndoTap = [&] { report("undo_tap"); };
  tap.onDoubleTap = [&] { report("double_tap"); };
  tap.onTeachTap = [&] { report("teach_tap"); };
  tap.drawingAllowed = [] { return true; };
  tap.onDrawStart = [&] { report("draw_start"); };
  tap.onDraw = [&](const std::vector<ports::Point>& points) { report("draw", strokeJson(points)); };
  tap.onDrawEnd = [&](const std::vector<ports::Point>& points) {
    report("draw_end", strokeJson(points));
  };
  tap.onDrawCancelled = [&] { report("draw_cancelled"); };
  tap.start(false);
  run(listenSeconds);
  return 0;
}

}  // namespace

int runGesturesCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  double listenSeconds = 10;
  bool undo = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--no-undo") {
      undo = false;
    } else if (arguments[i] == "--listen" && i + 1 < arguments.size()) {
      char* end = nullptr;
      listenSeconds = std::strtod(arguments[++i].c_str(), &end);
      if (end == arguments[i].c_str() || *end != '\0' || !(listenSeconds >= 0) ||
          !std::isfinite(listenSeconds)) {
        return gesturesUsage("--listen needs a number of seconds");
      }
    } else {
      return gesturesUsage("unknown gestures option " + arguments[i]);
    }
  }
  const bool simulated =
      lookup(context.environment, "ORVANEL_DESKTOP").value_or("").starts_with("sim:");
  if (simulated) {
    FakeMainLoop loop;
    return listenForGestures(context, loop, listenSeconds, undo, [&loop](double duration) {
      loop.runUntilIdle();
      loop.advance(seconds(duration));
    });
  }
  GlibMainLoop loop(context.options.speed);
  return listenForGestures(context, loop, listenSeconds, undo, [&loop](double duration) {
    bool done = false;
    loop.runAfter(seconds(duration), [&done] { done = true; });
    while (!done) loop.iterate(true);
  });
}

}  // namespace orvanel::app::probe
