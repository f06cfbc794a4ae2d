// The probe's `thinking` command: the thinking card driven one JSON step after another,
// headless on virtual time from 0 or, with --windows, in its real window in real time.
//   thinking [--screens JSON] [--notch L,R,S] [--passive] [--windows] STEP…
// Steps: begin (optional header), step (text), finish (status), hide, humanize (text),
// wait (seconds), state, render (out: a PNG of the card at scale 2).
#include <chrono>
#include <cstdio>

#include "app/core/loop/fake_main_loop.h"
#include "app/draw/fake_screens.h"
#include "app/presence/thinking_trace.h"
#include "app/testing/probe/presence_steps.h"
#include "base/json_members.h"

namespace orvanel::app::probe {
namespace {

using presence::ThinkingTrace;

const char* rowIconName(ThinkingTrace::RowIcon icon) {
  switch (icon) {
    case ThinkingTrace::RowIcon::kSpinner:
      return "spinner";
    case ThinkingTrace::RowIcon::kCheck:
      return "check";
    case ThinkingTrace::RowIcon::kDot:
      return "dot";
  }
  return "?";
}

const char* accentName(ThinkingTrace::Accent accent) {
  switch (accent) {
    case ThinkingTrace::Accent::kColors:
      return "colors";
    case ThinkingTrace::Accent::kSuccess:
      return "success";
    case ThinkingTrace::Accent::kInk3:
      return "ink3";
  }
  return "?";
}

Json thinkingState(const ThinkingTrace& trace, const MainLoop& loop) {
  Json rows = Json::array();
  for (const ThinkingTrace::RowState& row : trace.rows()) {
    rows.push_back(Json{{"text", row.text},
                        {"times", row.times},
                        {"count", row.count},
                        {"icon", rowIconName(row.icon)},
                        {"hidden", row.hidden}});
  }
  const double start = std::chrono::duration<double>(commandStart).count();
  return Json{
      {"event", "state"},
      {"t", loopSeconds(loop)},
      {"active", trace.active()},
      {"completed", trace.completed()},
      {"dismissed", trace.dismissed()},
      {"header", trace.header()},
      {"header_color", trace.headerFinished() ? "ink2" : "ink"},
      {"icon", trace.headerIcon() == ThinkingTrace::HeaderIcon::kCheck ? "check" : "sparkle"},
      {"accent", accentName(trace.accent())},
      {"rows", rows},
      {"height", trace.height()},
      {"folded", trace.folded()},
      {"line_hidden", trace.lineHidden()},
      {"frame", rectArray(trace.frame())},
      {"shown", trace.shown()},
      {"alpha", trace.alpha()},
      {"close_due", trace.closeDue() ? Json(*trace.closeDue() - start) : Json(nullptr)}};
}

// Runs one step; false with `why` set for a malformed step.
bool runThinkingStep(const Json& step, ThinkingTrace& trace, PresenceDriver& driver,
                     std::string& why) {
  MainLoop& loop = driver.loop;
  const std::string op = jsonStringOr(step, "op", "");
  const auto text = [&](const char* field) -> std::optional<std::string> {
    std::optional<std::string> value = jsonString(step, field);
    if (!value) why = op + " needs the text " + field;
    return value;
  };
  if (op == "begin") {
    const Json* header = jsonMember(step, "header");
    if (header && !header->is_string()) {
      why = "begin's header must be a text";
      return false;
    }
    trace.begin(header ? header->get<std::string>() : ThinkingTrace::kDefaultHeader);
  } else if (op == "step" || op == "finish" || op == "humanize") {
    const std::optional<std::string> value = text(op == "finish" ? "status" : "text");
    if (!value) return false;
    if (op == "step") trace.step(*value);
    if (op == "finish") trace.finish(*value);
    if (op == "humanize") {
      const std::optional<std::string> wording = ThinkingTrace::humanize(*value);
      printJson(Json{{"event", "humanize"},
                     {"value", wording ? Json(*wording) : Json(nullptr)},
                     {"t", loopSeconds(loop)}});
    }
  } else if (op == "hide") {
    trace.hide();
  } else if (op == "wait") {
    const std::optional<double> wait = waitSeconds(step);
    if (!wait) {
      why = "wait needs seconds";
      return false;
    }
    driver.wait(*wait);
  } else if (op == "state") {
    printJson(thinkingState(trace, loop));
  } else if (op == "render") {
    const std::optional<std::string> out = text("out");
    if (!out || !writePictureStep("render", trace.snapshotPNG(), *out, loop, why)) return false;
  } else {
    why = "unknown op " + op;
    return false;
  }
  return true;
}

}  // namespace

int runThinkingSteps(bool passive, const std::vector<Json>& steps, PresenceDriver& driver,
                     presence::PanelHost& host, const std::function<void(ThinkingTrace&)>& attach) {
  commandStart = driver.loop.clock().monotonicNow();
  ThinkingTrace trace(driver.loop, driver.screens, host, !passive);
  if (attach) attach(trace);
  return runStepScript(steps, [&](const Json& step) -> StepOutcome {
    std::string why;
    if (!runThinkingStep(step, trace, driver, why)) return presenceUsage("thinking", why);
    return std::nullopt;
  });
}

int runThinkingCommand(const std::vector<std::string>& arguments) {
  ScreenOptions screenOptions;
  bool passive = false;
  std::size_t i = 0;
  std::string why;
  for (; i < arguments.size() && arguments[i].rfind("--", 0) == 0; ++i) {
    bool taken = false;
    if (!readScreenOption(arguments, i, screenOptions, taken, why))
      return presenceUsage("thinking", why);
    if (taken) continue;
    if (arguments[i] == "--passive")
      passive = true;
    else if (arguments[i] == "--windows")
      screenOptions.windows = true;
    else
      return presenceUsage("thinking", "unknown option " + arguments[i]);
  }
  const std::vector<Json> steps = readSteps(arguments, i, why);
  if (!why.empty()) return presenceUsage("thinking", why);
  applyNotch(screenOptions);
  if (screenOptions.windows) return runThinkingWindows(passive, steps);
  FakeMainLoop loop;
  draw::FakeScreens screens(screenOptions.screens);
  presence::HeadlessPanelHost host;
  PresenceDriver driver{loop,
                        screens,
                        [&loop](double s) {
                          loop.runUntilIdle();
                          loop.advance(seconds(s));
                        },
                        {}};
  return runThinkingSteps(passive, steps, driver, host);
}

}  // namespace orvanel::app::probe
