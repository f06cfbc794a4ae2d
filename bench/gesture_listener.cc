// gesture_listener: what the global gesture listener costs, next to `xinput test-xi2 --root`
// receiving the same input stream.
//
//   gesture_listener            starts an Xvfb of its own and posts with XTest, in three
//                               rounds: (a) 20,000 pointer motions with no button held;
//                               (b) 20 strokes of 1,000 motions with right Control (RCTL,
//                               the right Command key) down and the left button held;
//                               (c) 100 right Control taps 0.4 s apart. In each round a
//                               listening process of ours (the real listener and
//                               RightCommandTap, callbacks that only count) and xinput run
//                               side by side; their CPU time comes from wait4. Prints the
//                               CPU µs per 1,000 events of both for (a) and (b) with the
//                               ratios, and for (c) the time from each posted release to
//                               onTap (p50, p99). Fails when ours costs more than a quarter
//                               of xinput for (a) or more than xinput for (b).
//   gesture_listener listen     the listening process: on $DISPLAY, prints "ready" once
//                               installed and, for each tap, the CLOCK_MONOTONIC time in µs.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/loop/glib_main_loop.h"
#include "app/presence/right_command_tap.h"
#include "platform/input/x11/x11_input_listener.h"

// Xlib's headers come last and alone: their macros (Status, Bool, None) would rewrite the
// project's names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace {

using namespace orvanel;

long long monotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

double cpuMicros(const rusage& usage) {
  return usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
         usage.ru_stime.tv_usec;
}

int listenMain() {
  app::GlibMainLoop loop;
  app::presence::RightCommandTap::Seams seams;
  seams.loop = &loop;
  const char* display = std::getenv("DISPLAY");
  auto listener = std::make_unique<platform::input::x11::X11InputListener>(display ? display : "");
  const platform::input::InputListener& installed = *listener;
  seams.listener = std::move(listener);
  app::presence::RightCommandTap tap(std::move(seams));
  tap.onTap = [] {
    std::printf("%lld\n", monotonicMicros());
    std::fflush(stdout);
  };
  long long drawn = 0;
  tap.onDraw = [&drawn](const std::vector<platform::Point>&) { ++drawn; };
  tap.start(false);
  if (!installed.installed()) return 1;
  // What starting cost, for the parent to leave out.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("ready %.0f\n", cpuMicros(usage));
  std::fflush(stdout);
  while (true) loop.iterate(true);
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output, when read
};

Child spawn(const std::vector<std::string>& words, bool readOutput) {
  int pipeFds[2] = {-1, -1};
  if (readOutput && pipe2(pipeFds, O_CLOEXEC) != 0) std::exit(2);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    const int out = readOutput ? pipeFds[1] : open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (readOutput) {
    close(pipeFds[1]);
    child.out = pipeFds[0];
  }
  return child;
}

// Reads one line from the child within `seconds`; empty on time-out or end.
std::string readLine(int fd, double seconds) {
  std::string line;
  const long long deadline = monotonicMicros() + static_cast<long long>(seconds * 1e6);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  while (monotonicMicros() < deadline) {
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got == 1) {
      if (c == '\n') return line;
      line += c;
    } else if (got == 0) {
      return line;
    } else {
      usleep(1000);
    }
  }
  return line;
}

// The CPU time a running process has used so far, from /proc (clock ticks).
double processCpuMicros(pid_t pid) {
  FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (file == nullptr) return 0;
  char text[4096] = {};
  const std::size_t got = std::fread(text, 1, sizeof(text) - 1, file);
  std::fclose(file);
  const char* fields = std::strrchr(text, ')');
  if (got == 0 || fields == nullptr) return 0;
  unsigned long utime = 0, stime = 0;
  // After the name: state and eleven more fields, then utime and stime.
  if (std::sscanf(fields + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime) != 2)
    return 0;
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double stopAndMeasure(pid_t pid) {
  kill(pid, SIGTERM);
  rusage usage{};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  return cpuMicros(usage);
}

struct Round {
  double ours = 0;
  double xinput = 0;
  std::vector<long long> tapTimes;
};

template <typename Post>
Round runRound(const std::string& self, Display* display, Post post) {
  Child ours = spawn({self, "listen"}, true);
  Child xinput = spawn({"xinput", "test-xi2", "--root"}, false);
  const std::string ready = readLine(ours.out, 10);
  if (ready.rfind("ready ", 0) != 0) {
    std::fprintf(stderr, "gesture_listener: the listener did not start\n");
    std::exit(1);
  }
  usleep(500000);  // xinput selects its events
  Round round;
  const double oursAtStart = std::stod(ready.substr(6));
  const double xinputAtStart = processCpuMicros(xinput.pid);
  post(display);
  XSync(display, False);
  usleep(500000);  // both drain what they received
  while (true) {
    const std::string line = readLine(ours.out, 0.2);
    if (line.empty()) break;
    round.tapTimes.push_back(std::stoll(line));
  }
  round.ours = stopAndMeasure(ours.pid) - oursAtStart;
  round.xinput = stopAndMeasure(xinput.pid) - xinputAtStart;
  close(ours.out);
  return round;
}

long long percentile(std::vector<long long> values, double share) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "listen") return listenMain();
  const std::string self = "/proc/self/exe";
  char selfPath[4096] = {};
  const ssize_t length = readlink(self.c_str(), selfPath, sizeof(selfPath) - 1);
  if (length <= 0) return 2;

  // An Xvfb of our own, named by -displayfd.
  int displayPipe[2];
  if (pipe(displayPipe) != 0) return 2;
  const pid_t xvfb = fork();
  if (xvfb == 0) {
    close(displayPipe[0]);
    const std::string fd = std::to_string(displayPipe[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(displayPipe[1]);
  const std::string number = readLine(displayPipe[0], 10);
  if (number.empty()) {
    std::fprintf(stderr, "gesture_listener: Xvfb did not start\n");
    return 1;
  }
  const std::string displayName = ":" + number;
  setenv("DISPLAY", displayName.c_str(), 1);
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return 1;
  const KeyCode rightControl = XKeysymToKeycode(display, XK_Control_R);

  const Round motions = runRound(selfPath, display, [](Display* d) {
    for (int i = 0; i < 20000; ++i) {
      XTestFakeMotionEvent(d, 0, 100 + i % 500, 100 + (i / 500) % 300, CurrentTime);
      if (i % 200 == 0) XSync(d, False);
    }
  });
  const Round strokes = runRound(selfPath, display, [rightControl](Display* d) {
    for (int stroke = 0; stroke < 20; ++stroke) {
      XTestFakeMotionEvent(d, 0, 100, 100, CurrentTime);
      XTestFakeKeyEvent(d, rightControl, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      for (int i = 0; i < 1000; ++i) {
        XTestFakeMotionEvent(d, 0, 100 + i % 500, 100 + (i / 500) * 5, CurrentTime);
        if (i % 200 == 0) XSync(d, False);
      }
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XTestFakeKeyEvent(d, rightControl, False, CurrentTime);
      XSync(d, False);
    }
  });
  std::vector<long long> releases;
  const Round taps = runRound(selfPath, display, [rightControl, &releases](Display* d) {
    for (int i = 0; i < 100; ++i) {
      XTestFakeKeyEvent(d, rightControl, True, CurrentTime);
      XSync(d, False);
      usleep(50000);
      releases.push_back(monotonicMicros());
      XTestFakeKeyEvent(d, rightControl, False, CurrentTime);
      XSync(d, False);
      usleep(350000);
    }
  });
  XCloseDisplay(display);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);

  std::vector<long long> latencies;
  for (std::size_t i = 0; i < std::min(releases.size(), taps.tapTimes.size()); ++i) {
    latencies.push_back(taps.tapTimes[i] - releases[i]);
  }
  const double motionOurs = motions.ours / 20.0, motionXinput = motions.xinput / 20.0;
  const double strokeOurs = strokes.ours / 20.0, strokeXinput = strokes.xinput / 20.0;
  const double motionRatio = motionOurs / motionXinput, strokeRatio = strokeOurs / strokeXinput;
  const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  std::printf(
      "(a) motion, no button: ours %.1f µs CPU per 1,000 events, xinput %.1f, ratio %.3f (goal "
      "<= 0.25): %s\n",
      motionOurs, motionXinput, motionRatio, verdict(motionRatio <= 0.25));
  std::printf(
      "(b) strokes: ours %.1f µs CPU per 1,000 events, xinput %.1f, ratio %.3f (goal <= 1.0): %s\n",
      strokeOurs, strokeXinput, strokeRatio, verdict(strokeRatio <= 1.0));
  std::printf(
      "(c) taps: %zu of 100 reported (goal: all 100): %s; release to onTap p50 %lld µs, p99 %lld µs\n",
      taps.tapTimes.size(), verdict(taps.tapTimes.size() == 100), percentile(latencies, 0.5),
      percentile(latencies, 0.99));
  return motionRatio <= 0.25 && strokeRatio <= 1.0 && taps.tapTimes.size() == 100 ? 0 : 1;
}
