// teach_input: how long a demonstration's clicks and chords take from their input event to
// their line in the recording, on an Xvfb of its own and the real X11 desktop.
//
//   teach_input       two rounds of 40 actions (a click, then Ctrl+End, in turn, 150 ms
//                     apart, posted with XTest): alone, then with a busy loop on every core
//                     and the recorder's own loop thread kept busy 200 ms of every 250 ms.
//                     Prints for each round how many actions the recording holds and each
//                     action's delay from the moment it was posted to the "t" of its line
//                     (median and worst), with the machine's load beside them. Goal: every
//                     action recorded and the worst delay under 0.5 s in the loaded round.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/loop/glib_main_loop.h"
#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/teach/teach_recorder.h"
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

constexpr int kActions = 40;
constexpr int kSpacingMs = 150;
constexpr double kGoalSeconds = 0.5;

double wallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

// The X11 desktop as a session with the accessibility bus would answer: trusted. The
// measure is the input's way to the log; what accessibility adds to a line is not.
class TrustedDesktop final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  bool accessibilityTrusted() override { return true; }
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
};

struct Posted {
  double at = 0;
  bool click = false;
};

// Posts the actions from a connection of its own; answers when each was posted.
std::vector<Posted> postActions(const std::string& displayName) {
  std::vector<Posted> posted;
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return posted;
  const unsigned control = XKeysymToKeycode(display, XK_Control_L);
  const unsigned end = XKeysymToKeycode(display, XK_End);
  for (int i = 0; i < kActions; ++i) {
    Posted action;
    action.click = i % 2 == 0;
    action.at = wallSeconds();
    if (action.click) {
      XTestFakeMotionEvent(display, 0, 100 + (i * 13) % 900, 150 + (i * 7) % 500, CurrentTime);
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
    } else {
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

// One recording of the actions; false when it could not run.
bool round(const std::string& label, bool loaded, const std::string& displayName, const Environment& environment) {
  CoreLoad load(loaded);
  app::GlibMainLoop loop;
  Result<std::unique_ptr<platform::Desktop>> backend =
      platform::desktopFromEnvironment(environment, platform::DesktopOptions{});
  if (!backend.ok()) {
    std::fprintf(stderr, "teach_input: %s\n", backend.error().c_str());
    return false;
  }
  TrustedDesktop trusted(*backend.value());
  app::SerializedDesktop desktop(trusted);
  app::DesktopPump pump(loop, desktop);
  app::TeachRecorderSetup setup;
  setup.environment = environment;
  setup.data = resolveProgramFolders(Program::kApp, environment).data;
  setup.waiting = desktop.waiting();
  app::TeachRecorder recorder(loop, desktop, std::move(setup));
  if (const auto failed = recorder.start()) {
    std::fprintf(stderr, "teach_input: %s\n", failed->message.c_str());
    return false;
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
    posted = postActions(displayName);
    done = true;
  });
  while (!done) loop.iterate(true);
  poster.join();
  if (busy) loop.cancel(*busy);
  loop.cancel(tick);
  const std::optional<app::TeachSummary> summary = recorder.stop();
  if (!summary) return false;

  std::vector<double> written;
  std::vector<bool> clicks;
  std::ifstream events(summary->directory + "/events.jsonl");
  for (std::string line; std::getline(events, line);) {
    const Json event = Json::parse(line, nullptr, false);
    if (!event.is_object() || !event.contains("t")) continue;
    const std::string kind = event.value("kind", "");
    if (kind != "click" && kind != "key") continue;
    written.push_back(event["t"].get<double>());
    clicks.push_back(kind == "click");
  }
  std::vector<double> delays;
  bool ordered = written.size() == posted.size();
  for (std::size_t i = 0; i < written.size() && i < posted.size(); ++i) {
    ordered = ordered && clicks[i] == posted[i].click;
    delays.push_back(std::max(0.0, written[i] - posted[i].at));
  }
  std::sort(delays.begin(), delays.end());
  const double median = delays.empty() ? 0 : delays[delays.size() / 2];
  const double worst = delays.empty() ? 0 : delays.back();
  std::printf("%s: %zu of %zu actions recorded%s; input to record: median %.0f ms, worst %.0f ms; "
              "load %s on %ld cores (%zu busy loops)\n",
              label.c_str(), written.size(), posted.size(), ordered ? " in order" : " OUT OF ORDER",
              median * 1000, worst * 1000, loadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN),
              load.children.size());
  if (loaded) {
    const bool met = ordered && worst < kGoalSeconds;
    std::printf("goal: every action recorded in order, worst delay under %.0f ms with a busy loop on every core: %s\n",
                kGoalSeconds * 1000, met ? "met" : "NOT met");
  }
  return true;
}

}  // namespace

int main() {
  // An Xvfb of our own, named by -displayfd.
  int displayPipe[2];
  if (pipe(displayPipe) != 0) return 2;
  const pid_t xvfb = fork();
  if (xvfb == 0) {
    close(displayPipe[0]);
    const std::string fd = std::to_string(displayPipe[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(displayPipe[1]);
  std::string number;
  char c = 0;
  while (read(displayPipe[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(displayPipe[0]);
  if (number.empty()) {
    std::fprintf(stderr, "teach_input: Xvfb did not start\n");
    return 1;
  }
  const std::string displayName = ":" + number;
  Environment environment = currentEnvironment();
  environment["DISPLAY"] = displayName;
  environment["ORVANEL_DESKTOP"] = "x11";
  setenv("DISPLAY", displayName.c_str(), 1);
  const bool alone = round("alone", false, displayName, environment);
  const bool loaded = alone && round("loaded", true, displayName, environment);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  return alone && loaded ? 0 : 1;
}
