// teach_input: how long a demonstration's clicks and chords take from their input event to
// their line in the recording, and how much of the demonstration its video covers, on the
// real X11 desktop of the session it runs in (bench/teach-input makes the session, starts
// the GTK test application and names its painted area).
//
//   teach_input --launcher PATH --area X,Y,W,H
//
// Two recordings of 60 actions each (a click at a point of the area, then Ctrl+End, in
// turn, 150 ms apart, posted with XTest), made as the app makes them: the screen video
// (ScreenRecorder) and the engine's screenshots (the launcher PATH) running beside the
// input. The first alone, the second with a busy loop on every core and the recorder's own
// loop thread kept busy 200 ms of every 250 ms. Prints the two side by side: how many
// actions the recording holds, in order and each click at its point, each action's delay
// from the moment it was posted to the "t" of its line (the writer's stamp; median and
// worst, and up to the moment the desktop's listener handed the input on, which tells the
// X server's and the listener's part from the writer queue's and its accessibility
// lookups'), the video's share of the demonstration (the segments' length as ffprobe reads
// it, over the demonstration's) and the machine's load. Goal: in the loaded recording every
// action recorded in order at its point, the worst delay under 0.5 s and the video over
// 90 % of the demonstration. Exits 1 when the goal is not met, 3 when a recording could not
// be made.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/loop/glib_main_loop.h"
#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/teach/screen_recorder.h"
#include "app/teach/teach_recorder.h"
#include "app/teach/teach_screenshot.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/user_folders.h"
#include "platform/desktop/desktop_selection.h"
#include "platform/desktop/desktop_wrapper.h"

// Xlib's headers come last and alone: their macros (Status, Bool, None) would rewrite the
// project's names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace {

using namespace orvanel;

constexpr int kActions = 60;
constexpr int kSpacingMs = 150;
constexpr double kGoalSeconds = 0.5;
constexpr double kGoalVideoShare = 0.9;
// How far a recorded click may lie from where it was made.
constexpr int kPlaceSlack = 3;

double wallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string loadAverages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The area the clicks go to, in global points.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The X11 desktop as a session with the accessibility bus answers it: trusted, whatever
// the backend's own check says of a bench that is no installed app.
class TrustedDesktop final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  bool accessibilityTrusted() override { return true; }
};

// Notes when the desktop's listener hands on each click and chord (a press of a button, a
// key with Control held), before the recorder's writer queue takes it.
class HeardDesktop final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  std::unique_ptr<platform::InputMonitor> startInputMonitor(platform::InputMonitorHandlers handlers) override {
    handlers.onInput = [this, inner = std::move(handlers.onInput)](const platform::UserInput& input) {
      if (input.kind == platform::UserInput::Kind::kButtonDown ||
          (input.kind == platform::UserInput::Kind::kKeyDown && (input.flags & platform::kEventFlagControl) != 0)) {
        const std::lock_guard<std::mutex> lock(mutex_);
        heard_.push_back(wallSeconds());
      }
      if (inner) inner(input);
    };
    return DesktopWrapper::startInputMonitor(std::move(handlers));
  }
  std::vector<double> heard() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  std::mutex mutex_;
  std::vector<double> heard_;
};

// A busy loop on each core, as child processes; ended by the destructor.
struct CoreLoad {
  std::vector<pid_t> children;
  explicit CoreLoad(bool on) {
    if (!on) return;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < cores; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        std::atomic<unsigned long> spun{0};
        for (;;) spun.fetch_add(1, std::memory_order_relaxed);
      }
      if (child > 0) children.push_back(child);
    }
  }
  ~CoreLoad() {
    for (const pid_t child : children) kill(child, SIGKILL);
    for (const pid_t child : children) waitpid(child, nullptr, 0);
  }
  CoreLoad(const CoreLoad&) = delete;
  CoreLoad& operator=(const CoreLoad&) = delete;
};

struct Posted {
  double at = 0;
  bool click = false;
  int x = 0, y = 0;
};

// Posts the actions from a connection of its own; answers when and where each was posted.
std::vector<Posted> postActions(const std::string& displayName, const Area& area) {
  std::vector<Posted> posted;
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return posted;
  const unsigned control = XKeysymToKeycode(display, XK_Control_L);
  const unsigned end = XKeysymToKeycode(display, XK_End);
  for (int i = 0; i < kActions; ++i) {
    Posted action;
    action.click = i % 2 == 0;
    if (action.click) {
      // Points spread over the area, a few pixels inside its edges.
      action.x = area.x + 4 + (i * 37) % std::max(1, area.width - 8);
      action.y = area.y + 4 + (i * 23) % std::max(1, area.height - 8);
      action.at = wallSeconds();
      XTestFakeMotionEvent(display, -1, action.x, action.y, CurrentTime);
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
    } else {
      action.at = wallSeconds();
      XTestFakeKeyEvent(display, control, True, CurrentTime);
      XTestFakeKeyEvent(display, end, True, CurrentTime);
      XTestFakeKeyEvent(display, end, False, CurrentTime);
      XTestFakeKeyEvent(display, control, False, CurrentTime);
    }
    XSync(display, False);
    posted.push_back(action);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpacingMs));
  }
  XCloseDisplay(display);
  return posted;
}

// A segment's length in seconds as ffprobe reads it; nothing when it cannot.
std::optional<double> segmentSeconds(const std::string& path) {
  const std::string command =
      "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 '" + path +
      "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  const int status = pclose(pipe);
  if (!read || status != 0) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// What one recording showed.
struct Figures {
  std::size_t recorded = 0;
  std::size_t posted = 0;
  bool ordered = false;
  std::size_t misplaced = 0;
  double median = 0;
  double worst = 0;
  // From the posting to the desktop's listener handing the input on.
  double heardMedian = 0, heardWorst = 0;
  // The same for the clicks and the chords apart.
  double clickMedian = 0, clickWorst = 0;
  double chordMedian = 0, chordWorst = 0;
  double demonstration = 0;
  double filmed = 0;
  std::size_t segments = 0;
  std::size_t unreadable = 0;
  std::string load;
  std::size_t busyLoops = 0;
  std::vector<std::string> traced;

  double videoShare() const { return demonstration > 0 ? filmed / demonstration : 0; }
};

void medianAndWorst(std::vector<double> delays, double& median, double& worst) {
  std::sort(delays.begin(), delays.end());
  median = delays.empty() ? 0 : delays[delays.size() / 2];
  worst = delays.empty() ? 0 : delays.back();
}

// Reads the recording's log against what was posted.
void measure(const app::TeachSummary& summary, const std::vector<Posted>& posted, const std::vector<double>& heard,
             Figures& figures) {
  struct Line {
    double t = 0;
    bool click = false;
    int x = 0, y = 0;
  };
  std::vector<Line> lines;
  std::ifstream events(summary.directory + "/events.jsonl");
  for (std::string text; std::getline(events, text);) {
    const Json event = Json::parse(text, nullptr, false);
    if (!event.is_object() || !event.contains("t") || !event["t"].is_number()) continue;
    const double t = event["t"].get<double>();
    const std::string kind = event.value("kind", "");
    if (kind != "click" && kind != "key") continue;
    Line line;
    line.t = t;
    line.click = kind == "click";
    if (line.click) {
      line.x = event.value("x", -1);
      line.y = event.value("y", -1);
    }
    lines.push_back(line);
  }
  figures.recorded = lines.size();
  figures.posted = posted.size();
  figures.ordered = lines.size() == posted.size();
  std::vector<double> delays, clickDelays, chordDelays;
  for (std::size_t i = 0; i < lines.size() && i < posted.size(); ++i) {
    figures.ordered = figures.ordered && lines[i].click == posted[i].click;
    if (lines[i].click && posted[i].click &&
        (std::abs(lines[i].x - posted[i].x) > kPlaceSlack || std::abs(lines[i].y - posted[i].y) > kPlaceSlack)) {
      ++figures.misplaced;
    }
    const double delay = std::max(0.0, lines[i].t - posted[i].at);
    delays.push_back(delay);
    (posted[i].click ? clickDelays : chordDelays).push_back(delay);
  }
  medianAndWorst(delays, figures.median, figures.worst);
  std::vector<double> heardDelays;
  for (std::size_t i = 0; i < heard.size() && i < posted.size(); ++i)
    heardDelays.push_back(std::max(0.0, heard[i] - posted[i].at));
  medianAndWorst(heardDelays, figures.heardMedian, figures.heardWorst);
  medianAndWorst(clickDelays, figures.clickMedian, figures.clickWorst);
  medianAndWorst(chordDelays, figures.chordMedian, figures.chordWorst);

  figures.demonstration = summary.seconds;
  figures.segments = summary.video.size();
  for (const std::string& segment : summary.video) {
    if (const std::optional<double> seconds = segmentSeconds(segment)) {
      figures.filmed += *seconds;
    } else {
      ++figures.unreadable;
    }
  }
}

// One recording of the actions; nothing when it could not be made.
std::optional<Figures> record(bool loaded, const std::string& displayName, const Area& area,
                              const std::string& launcher, const Environment& environment) {
  Figures figures;
  auto traceMutex = std::make_shared<std::mutex>();
  const app::Trace trace = [traceMutex, &figures](std::string_view line) {
    const std::lock_guard<std::mutex> lock(*traceMutex);
    figures.traced.emplace_back(line);
  };
  CoreLoad load(loaded);
  figures.busyLoops = load.children.size();
  app::GlibMainLoop loop;
  Result<std::unique_ptr<platform::Desktop>> backend =
      platform::desktopFromEnvironment(environment, platform::DesktopOptions{});
  if (!backend.ok()) {
    std::fprintf(stderr, "teach_input: %s\n", backend.error().c_str());
    return std::nullopt;
  }
  TrustedDesktop trusted(*backend.value());
  app::SerializedDesktop serialized(trusted);
  HeardDesktop desktop(serialized);
  app::DesktopPump pump(loop, desktop);
  app::TeachRecorderSetup setup;
  setup.environment = environment;
  setup.data = resolveProgramFolders(Program::kApp, environment).data;
  setup.trace = trace;
  setup.waiting = serialized.waiting();
  setup.screenshot =
      app::teachEngineScreenshot(app::TeachScreenshotCommand{launcher, {}, environment}, loop.clock(), trace);
  setup.video = app::screenRecorderFactory(loop, desktop, trace, setup.waiting);
  app::TeachRecorder recorder(loop, desktop, std::move(setup));
  if (const auto failed = recorder.start()) {
    std::fprintf(stderr, "teach_input: %s\n", failed->message.c_str());
    return std::nullopt;
  }
  // The loop thread busy 200 ms of every 250 ms, as an app's loop with drawing to do.
  std::optional<app::TaskId> busy;
  if (loaded) {
    busy = loop.runEvery(std::chrono::milliseconds(250), [] {
      const double until = wallSeconds() + 0.2;
      while (wallSeconds() < until) {
      }
    });
  }
  // The loop wakes at least this often to see the poster done.
  const app::TaskId tick = loop.runEvery(std::chrono::milliseconds(50), [] {});
  std::vector<Posted> posted;
  std::atomic<bool> done{false};
  std::thread poster([&] {
    posted = postActions(displayName, area);
    done = true;
  });
  while (!done) loop.iterate(true);
  poster.join();
  if (busy) loop.cancel(*busy);
  loop.cancel(tick);
  const std::optional<app::TeachSummary> summary = recorder.stop();
  figures.load = loadAverages();
  if (!summary) return std::nullopt;
  measure(*summary, posted, desktop.heard(), figures);
  return figures;
}

std::string milliseconds(double seconds) { return std::to_string(std::lround(seconds * 1000)) + " ms"; }

void printRow(const char* what, const std::string& alone, const std::string& loaded) {
  std::printf("  %-34s %-34s %s\n", what, alone.c_str(), loaded.c_str());
}

void printSideBySide(const Figures& alone, const Figures& loaded) {
  char text[2][96];
  printRow("", "alone", "busy loop on every core");
  const Figures* both[2] = {&alone, &loaded};
  for (int i = 0; i < 2; ++i) {
    std::snprintf(text[i], sizeof text[i], "%zu of %zu%s", both[i]->recorded, both[i]->posted,
                  both[i]->ordered ? ", in order" : ", NOT in order");
  }
  printRow("actions recorded", text[0], text[1]);
  for (int i = 0; i < 2; ++i) std::snprintf(text[i], sizeof text[i], "%zu", both[i]->misplaced);
  printRow("clicks more than 3 px off", text[0], text[1]);
  printRow("input to record, median", milliseconds(alone.median), milliseconds(loaded.median));
  printRow("input to record, worst", milliseconds(alone.worst), milliseconds(loaded.worst));
  printRow("  to the listener, median / worst",
           milliseconds(alone.heardMedian) + " / " + milliseconds(alone.heardWorst),
           milliseconds(loaded.heardMedian) + " / " + milliseconds(loaded.heardWorst));
  printRow("  clicks, median / worst", milliseconds(alone.clickMedian) + " / " + milliseconds(alone.clickWorst),
           milliseconds(loaded.clickMedian) + " / " + milliseconds(loaded.clickWorst));
  printRow("  chords, median / worst", milliseconds(alone.chordMedian) + " / " + milliseconds(alone.chordWorst),
           milliseconds(loaded.chordMedian) + " / " + milliseconds(loaded.chordWorst));
  for (int i = 0; i < 2; ++i) {
    std::snprintf(text[i], sizeof text[i], "%.0f %% (%.1f of %.1f s)", both[i]->videoShare() * 100,
                  both[i]->filmed, both[i]->demonstration);
  }
  printRow("video's share of the demonstration", text[0], text[1]);
  for (int i = 0; i < 2; ++i) {
    std::snprintf(text[i], sizeof text[i], "%zu (%zu unreadable)", both[i]->segments, both[i]->unreadable);
  }
  printRow("video segments", text[0], text[1]);
  for (int i = 0; i < 2; ++i) {
    std::snprintf(text[i], sizeof text[i], "%s (%zu busy loops)", both[i]->load.c_str(), both[i]->busyLoops);
  }
  printRow("load at the end (1, 5, 15 min)", text[0], text[1]);
  std::printf("  (on %ld cores)\n", sysconf(_SC_NPROCESSORS_ONLN));
  // What the recorder traced about its video and screenshots, when something went wrong.
  for (int i = 0; i < 2; ++i) {
    for (const std::string& line : both[i]->traced) {
      if (line.find("failed") != std::string::npos || line.find("unavailable") != std::string::npos ||
          line.find("stream stopped:") != std::string::npos || line.find("timed out") != std::string::npos) {
        std::printf("  %s traced: %s\n", i == 0 ? "alone" : "loaded", line.c_str());
      }
    }
  }
}

std::optional<Area> areaIn(const std::string& text) {
  Area area;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &area.x, &area.y, &area.width, &area.height, &tail) != 4 ||
      area.width < 16 || area.height < 16) {
    return std::nullopt;
  }
  return area;
}

}  // namespace

int main(int argc, char** argv) {
  std::string launcher;
  std::optional<Area> area;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string word = argv[i];
    if (word == "--launcher") launcher = argv[i + 1];
    if (word == "--area") area = areaIn(argv[i + 1]);
  }
  const char* displayName = std::getenv("DISPLAY");
  if (launcher.empty() || !area || displayName == nullptr || argc != 5) {
    std::fprintf(stderr, "usage: DISPLAY=:N teach_input --launcher PATH --area X,Y,W,H (at least 16 × 16)\n");
    return 2;
  }
  Environment environment = currentEnvironment();
  environment["ORVANEL_DESKTOP"] = "x11";
  const std::optional<Figures> alone = record(false, displayName, *area, launcher, environment);
  const std::optional<Figures> loaded =
      alone ? record(true, displayName, *area, launcher, environment) : std::nullopt;
  if (!alone || !loaded) return 3;
  printSideBySide(*alone, *loaded);
  const bool met = loaded->ordered && loaded->misplaced == 0 && loaded->worst < kGoalSeconds &&
                   loaded->videoShare() > kGoalVideoShare && loaded->unreadable == 0;
  std::printf("goal: with a busy loop on every core, every action recorded in order at its point, the worst "
              "delay under %.0f ms and the video over %.0f %% of the demonstration: %s\n",
              kGoalSeconds * 1000, kGoalVideoShare * 100, met ? "met" : "NOT met");
  return met ? 0 : 1;
}
