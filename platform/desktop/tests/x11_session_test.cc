// The X11 desktop's session side: logind's lock state and sleep (a stand-in logind on the
// test session's bus, taken as the system bus), the DPMS level, the buttons and wheel the
// input monitor hears, and the capture of one window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "base/spawned_process.h"
#include "base/unique_fd.h"
#include "platform/desktop/tests/bounded_wait.h"
#include "platform/desktop/tests/piped_peer.h"
#include "platform/desktop/tests/engine_desktop_options.h"
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_raw_buttons.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/dpms.h>

namespace orvanel::platform::x11 {
namespace {

constexpr int kSessionPatienceMs = 120'000;  // a bound for a broken session, never a wait for work

bool inSessionWithBus() {
  return std::getenv("ORVANEL_X11_SESSION") != nullptr &&
         std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

// The session's desktop, opened as the engine opens it.
Result<std::unique_ptr<X11Desktop>> openSessionDesktop() {
  return X11Desktop::open(std::getenv("DISPLAY"), currentEnvironment(), engineDesktopOptions(currentEnvironment()));
}

// The inputs a monitor hands to its listener, in the order they came.
class HeardInputs {
 public:
  InputMonitorHandlers handlers() {
    InputMonitorHandlers made;
    made.delivery = InputMonitorHandlers::Delivery::kListener;
    made.onInput = [this](const UserInput& input) {
      const std::lock_guard<std::mutex> lock(mutex_);
      inputs_.push_back(input);
    };
    return made;
  }
  std::size_t count() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return inputs_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<UserInput> inputs_;
};

// A press and release of virtual key 1.
void pressKey(X11Desktop& desktop) {
  for (bool down : {true, false}) desktop.postKeyEvent(*desktop.createKeyEvent(down, 1, 0, u""));
}

// Pumps until the condition holds, for at most the patience bound of the clock.
bool pumpSessionUntil(X11Desktop& desktop, const std::function<bool()>& condition) {
  return within(kSessionPatienceMs, condition, [&] { desktop.pump(50'000'000); });
}

const char* sessionName(SessionEvent event) {
  switch (event) {
    case SessionEvent::kScreenLocked: return "locked";
    case SessionEvent::kScreenUnlocked: return "unlocked";
    case SessionEvent::kDisplaysAsleep: return "displays asleep";
    case SessionEvent::kDisplaysAwake: return "displays awake";
    case SessionEvent::kSystemWillSleep: return "system will sleep";
    case SessionEvent::kSystemDidWake: return "system did wake";
  }
  return "?";
}

// tests/peers/logind_stand_in.py with pipes on its standard streams.
class LogindStandIn {
 public:
  static std::unique_ptr<LogindStandIn> start() {
    std::unique_ptr<desktop_testing::PipedPeer> peer =
        desktop_testing::PipedPeer::start("logind_stand_in.py", {"DBUS_SYSTEM_BUS_ADDRESS", "HOME", "PATH"});
    if (peer == nullptr) return nullptr;
    return std::unique_ptr<LogindStandIn>(new LogindStandIn(std::move(peer)));
  }

  std::optional<std::string> line() { return peer_->line(kSessionPatienceMs); }

  // Sends the command and waits until its signal has gone out.
  void run(const std::string& command) {
    ASSERT_TRUE(peer_->tell(command));
    ASSERT_EQ(line(), "done " + command);
  }

 private:
  explicit LogindStandIn(std::unique_ptr<desktop_testing::PipedPeer> peer) : peer_(std::move(peer)) {}
  std::unique_ptr<desktop_testing::PipedPeer> peer_;
};

TEST(X11ButtonTable, ButtonsAreClicksOfTheirKindAndFourToSevenScroll) {
  struct Case {
    int button;
    std::optional<UserInput::Kind> kind;
    int monitorButton;
  };
  const Case cases[] = {
      {0, std::nullopt, 0},
      {1, UserInput::Kind::kButtonDown, kLeftButton},
      {2, UserInput::Kind::kButtonDown, kCenterButton},
      {3, UserInput::Kind::kButtonDown, kRightButton},
      {4, UserInput::Kind::kScroll, 0},
      {5, UserInput::Kind::kScroll, 0},
      {6, UserInput::Kind::kScroll, 0},
      {7, UserInput::Kind::kScroll, 0},
      {8, UserInput::Kind::kButtonDown, kCenterButton + 1},
      {9, UserInput::Kind::kButtonDown, kCenterButton + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    const std::optional<UserInput> input = userInputForButton(c.button, Point{3, 4});
    ASSERT_EQ(input.has_value(), c.kind.has_value());
    if (!input) continue;
    EXPECT_EQ(input->kind, *c.kind);
    if (input->kind == UserInput::Kind::kButtonDown) {
      EXPECT_EQ(input->button, c.monitorButton);
    }
    EXPECT_EQ(input->location.x, 3);
    EXPECT_EQ(input->location.y, 4);
  }
}

TEST(X11Session, LogindsLockHintAndSleepReachTheListenersOnceEach) {
  if (!inSessionWithBus()) GTEST_SKIP() << "runs inside tests/x11_session with a bus";
  // The session's own bus stands in for the system bus: the real logind is never asked.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"), 1);
  std::unique_ptr<LogindStandIn> logind = LogindStandIn::start();
  ASSERT_NE(logind, nullptr);
  ASSERT_EQ(logind->line(), "ready");

  Result<std::unique_ptr<X11Desktop>> opened = openSessionDesktop();
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  EXPECT_FALSE(desktop.screenLocked());
  std::vector<std::string> told;
  auto subscription = desktop.observeSessionEvents(
      [&](SessionEvent event) { told.push_back(sessionName(event)); });

  struct Step {
    const char* command;
    std::vector<std::string> told;
    bool locked;
  };
  const Step steps[] = {
      {"lock", {"locked"}, true},
      {"lock", {}, true},  // announced again without a change
      {"sleep", {"system will sleep"}, true},
      {"wake", {"system did wake"}, true},
      {"unlock", {"unlocked"}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    told.clear();
    logind->run(step.command);
    // A marker after each step: signals of one sender arrive in order, so once the wake
    // it sends is told, everything the step caused has been told before it.
    logind->run("wake");
    ASSERT_TRUE(pumpSessionUntil(desktop, [&] {
      return told.size() > step.told.size() && told.back() == "system did wake";
    })) << "the step's events and the wake after them were never told";
    std::vector<std::string> expected = step.told;
    expected.push_back("system did wake");
    EXPECT_EQ(told, expected);
    EXPECT_EQ(desktop.screenLocked(), step.locked);
  }

  // The lock read now sees a change before pump has told it, and pump then tells it once.
  logind->run("lock");
  EXPECT_TRUE(desktop.screenLocked());
  told.clear();
  logind->run("wake");
  ASSERT_TRUE(pumpSessionUntil(desktop, [&] {
    return !told.empty() && told.back() == "system did wake";
  })) << "the lock and the wake after it were never told";
  EXPECT_EQ(told, (std::vector<std::string>{"locked", "system did wake"}));

  subscription.reset();
  told.clear();
  logind->run("unlock");
  desktop.pump(200'000'000);
  EXPECT_TRUE(told.empty()) << "an ended registration hears nothing";
}

TEST(X11Session, TheDisplaysSleepWhenTheDpmsLevelLeavesOn) {
  if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int event = 0;
  int error = 0;
  if (!DPMSQueryExtension(display, &event, &error) || !DPMSCapable(display)) {
    XCloseDisplay(display);
    GTEST_SKIP() << "the X server has no DPMS";
  }
  Result<std::unique_ptr<X11Desktop>> opened = openSessionDesktop();
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  std::vector<std::string> told;
  auto subscription = desktop.observeSessionEvents(
      [&](SessionEvent change) { told.push_back(sessionName(change)); });
  DPMSEnable(display);
  DPMSForceLevel(display, DPMSModeOff);
  XSync(display, False);
  ASSERT_TRUE(pumpSessionUntil(desktop, [&] { return !told.empty(); }))
      << "the displays' sleep was never told";
  EXPECT_EQ(told, (std::vector<std::string>{"displays asleep"}));
  DPMSForceLevel(display, DPMSModeOn);
  XSync(display, False);
  ASSERT_TRUE(pumpSessionUntil(desktop, [&] { return told.size() >= 2; }))
      << "the displays' waking was never told";
  EXPECT_EQ(told, (std::vector<std::string>{"displays asleep", "displays awake"}));
  DPMSDisable(display);
  XCloseDisplay(display);
}

TEST(X11Session, TheMonitorHearsTheCenterButtonAndTheWheel) {
  if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
  Result<std::unique_ptr<X11Desktop>> opened = openSessionDesktop();
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  std::vector<UserInput> heard;
  std::unique_ptr<InputMonitor> monitor = desktop.startInputMonitor(
      InputMonitorHandlers{[&](const UserInput& input) { heard.push_back(input); }, nullptr});
  ASSERT_NE(monitor, nullptr);
  for (MouseEventKind kind : {MouseEventKind::kDown, MouseEventKind::kUp}) {
    const std::optional<MouseEvent> click = desktop.createMouseEvent(kind, kCenterButton, Point{11, 13});
    ASSERT_TRUE(click);
    desktop.postMouseEvent(*click);
  }
  ASSERT_TRUE(pumpSessionUntil(desktop, [&] { return !heard.empty(); }))
      << "the monitor never heard the click";
  EXPECT_EQ(heard[0].kind, UserInput::Kind::kButtonDown);
  EXPECT_EQ(heard[0].button, kCenterButton);
  EXPECT_EQ(heard[0].location.x, 11);
  EXPECT_EQ(heard[0].location.y, 13);

  heard.clear();
  std::optional<ScrollEvent> wheel = desktop.createScrollEvent({-3}, 0);
  ASSERT_TRUE(wheel);
  wheel->location = Point{20, 30};
  desktop.postScrollEvent(*wheel);
  ASSERT_TRUE(pumpSessionUntil(desktop, [&] { return !heard.empty(); }))
      << "the monitor never heard the wheel";
  EXPECT_EQ(heard[0].kind, UserInput::Kind::kScroll);
  EXPECT_EQ(heard[0].location.x, 20);
  EXPECT_EQ(heard[0].location.y, 30);
}

// A managed top-level window of one colour, made on a connection of the test's own.
class PaintedWindow {
 public:
  PaintedWindow(Display* display, unsigned long pixel, int x, int y, int width, int height)
      : display_(display) {
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, pixel);
    XStoreName(display, window_, "painted");
    // Placed where it is asked to be, not where the window manager finds room.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, window_, &hints);
    XMapRaised(display, window_);
    XSync(display, False);
  }
  ~PaintedWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  std::int64_t id() const { return static_cast<std::int64_t>(window_); }

 private:
  Display* display_;
  Window window_;
};

// The window that _NET_ACTIVE_WINDOW names now, on the test's own connection.
Window activeWindow(Display* display) {
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* bytes = nullptr;
  Window window = None;
  if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &bytes) == Success &&
      bytes != nullptr) {
    if (count == 1) window = *reinterpret_cast<Window*>(bytes);
    XFree(bytes);
  }
  return window;
}

// Asks the window manager to make the window active, as a pager does.
void activate(Display* display, Window window) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  message.xclient.format = 32;
  message.xclient.data.l[0] = 2;
  message.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &message);
  XFlush(display);
}

// Each press as it was made, handed over without a pump: the point of the press although
// the pointer has moved on, the server's time, and the window it went to (under the point
// for a click, active when it was pressed for a key), whatever is active by the time it is
// read. A listener held up in its handler until every press and every change of the active
// window has been made hears the same as a prompt one.
TEST(X11Session, AListeningMonitorHearsEachPressWhereWhenAndWhereToItWasMade) {
  if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
  Result<std::unique_ptr<X11Desktop>> opened = openSessionDesktop();
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::unique_ptr<Display, int (*)(Display*)> closing(display, XCloseDisplay);
  PaintedWindow left(display, 0xff0000, 60, 80, 200, 150);
  PaintedWindow right(display, 0x0000ff, 400, 80, 200, 150);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const std::pair<const PaintedWindow*, unsigned long> pids[] = {{&left, 4242}, {&right, 4343}};
  for (const auto& [window, pid] : pids) {
    XChangeProperty(display, static_cast<Window>(window->id()), pidAtom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  XSync(display, False);
  ASSERT_TRUE(pumpSessionUntil(desktop, [&] {
    int listed = 0;
    for (const WindowEntry& entry : desktop.windowList().value_or(std::vector<WindowEntry>{}))
      listed += entry.windowId == left.id() || entry.windowId == right.id();
    return listed == 2;
  })) << "the window manager never listed both windows";

  const auto pause = [] { ::usleep(10'000); };
  const auto click = [&](Point at) {
    for (MouseEventKind kind : {MouseEventKind::kDown, MouseEventKind::kUp})
      desktop.postMouseEvent(*desktop.createMouseEvent(kind, kLeftButton, at));
    // The pointer moves on at once; the press keeps its own point.
    desktop.postMouseEvent(*desktop.createMouseEvent(MouseEventKind::kMoved, kLeftButton, Point{700, 500}));
  };
  const auto key = [&](KeyCode code) {
    for (bool down : {true, false}) desktop.postKeyEvent(*desktop.createKeyEvent(down, code, 0, u""));
  };
  // Nothing pumps the desktop from here on.
  const auto activated = [&](const PaintedWindow& window) {
    return within(kSessionPatienceMs, [&] {
      if (activeWindow(display) == static_cast<Window>(window.id())) return true;
      activate(display, static_cast<Window>(window.id()));
      return false;
    }, pause);
  };

  struct Expected {
    UserInput::Kind kind;
    Point location;
    KeyCode code;
    unsigned long pid;
  };
  const Expected expected[] = {
      {UserInput::Kind::kButtonDown, Point{160, 155}, 0, 4242},
      {UserInput::Kind::kKeyDown, Point{}, 1, 4242},
      {UserInput::Kind::kButtonDown, Point{500, 155}, 0, 4343},
      {UserInput::Kind::kKeyDown, Point{}, 2, 4343},
  };
  for (const bool heldUp : {false, true}) {
    SCOPED_TRACE(heldUp ? "a listener held up" : "a prompt listener");
    std::mutex mutex;
    std::condition_variable released;
    bool release = !heldUp;
    std::vector<UserInput> heard;
    InputMonitorHandlers handlers;
    handlers.delivery = InputMonitorHandlers::Delivery::kListener;
    handlers.onInput = [&](const UserInput& input) {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait(lock, [&] { return release; });
      heard.push_back(input);
    };
    std::unique_ptr<InputMonitor> monitor = desktop.startInputMonitor(std::move(handlers));
    ASSERT_NE(monitor, nullptr);
    // The second round starts from the other window, so that every change is made again.
    ASSERT_TRUE(activated(right)) << "the right window never became active";
    click(Point{160, 155});
    ASSERT_TRUE(activated(left)) << "the left window never became active";
    key(1);
    click(Point{500, 155});
    ASSERT_TRUE(activated(right)) << "the right window never became active";
    key(2);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      release = true;
    }
    released.notify_all();
    const auto count = [&] {
      const std::lock_guard<std::mutex> lock(mutex);
      return heard.size();
    };
    ASSERT_TRUE(within(kSessionPatienceMs, [&] { return count() >= 4; }, pause))
        << "the monitor heard " << count() << " of 4 presses without a pump: " << [&] {
             const std::lock_guard<std::mutex> lock(mutex);
             std::string kinds;
             for (const UserInput& input : heard)
               kinds += input.kind == UserInput::Kind::kKeyDown
                            ? "key " + std::to_string(input.keyCode) + "; "
                            : "press at " + std::to_string(input.location.x) + "; ";
             return kinds;
           }();
    monitor->stop();

    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(heard.size(), 4u);
    for (std::size_t i = 0; i < heard.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(heard[i].kind, expected[i].kind);
      EXPECT_NE(heard[i].timeMs, 0u);
      if (i > 0) {
        EXPECT_GE(static_cast<std::int32_t>(heard[i].timeMs - heard[i - 1].timeMs), 0);
      }
      if (expected[i].kind == UserInput::Kind::kButtonDown) {
        EXPECT_EQ(heard[i].location.x, expected[i].location.x);
        EXPECT_EQ(heard[i].location.y, expected[i].location.y);
      } else {
        EXPECT_EQ(heard[i].keyCode, expected[i].code);
      }
      ASSERT_TRUE(heard[i].window);
      EXPECT_EQ(heard[i].window->pid, static_cast<ProcessId>(expected[i].pid));
      EXPECT_EQ(heard[i].window->title, "painted");
    }
  }
}

// A catch-up returns only once a press made before it has been handed over.
TEST(X11Session, AMonitorsCatchUpTakesInEveryPressMadeBeforeIt) {
  if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
  Result<std::unique_ptr<X11Desktop>> opened = openSessionDesktop();
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  HeardInputs heard;
  std::unique_ptr<InputMonitor> monitor = desktop.startInputMonitor(heard.handlers());
  ASSERT_NE(monitor, nullptr);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    pressKey(desktop);
    monitor->catchUp();
    ASSERT_EQ(heard.count(), static_cast<std::size_t>(round + 1));
  }
}

// The server tells every client of a change to the pointer's or the modifiers' mapping,
// whether it asked or not; a listener keeps hearing presses after any client made one.
TEST(X11Session, AMonitorKeepsHearingAfterAnyClientChangesAMapping) {
  if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
  Result<std::unique_ptr<X11Desktop>> opened = openSessionDesktop();
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::unique_ptr<Display, int (*)(Display*)> closing(display, XCloseDisplay);
  HeardInputs heard;
  std::unique_ptr<InputMonitor> monitor = desktop.startInputMonitor(heard.handlers());
  ASSERT_NE(monitor, nullptr);
  // Each sets the mapping it reads back, which the server announces all the same.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"pointer mapping",
       [&] {
         unsigned char map[256];
         const int buttons = XGetPointerMapping(display, map, sizeof map);
         ASSERT_EQ(XSetPointerMapping(display, map, buttons), MappingSuccess);
       }},
      {"modifier mapping",
       [&] {
         XModifierKeymap* modifiers = XGetModifierMapping(display);
         ASSERT_NE(modifiers, nullptr);
         EXPECT_EQ(XSetModifierMapping(display, modifiers), MappingSuccess);
         XFreeModifiermap(modifiers);
       }},
  };
  std::size_t made = 0;
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    XSync(display, False);
    for (int press = 0; press < 3; ++press, ++made) pressKey(desktop);
    monitor->catchUp();
    ASSERT_EQ(heard.count(), made);
  }
}

// The pixel at the middle of a picture.
std::vector<std::uint8_t> middlePixel(const RgbaImage& picture) {
  const std::size_t at = (static_cast<std::size_t>(picture.height / 2) * picture.width + picture.width / 2) * 4;
  return std::vector<std::uint8_t>(picture.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                                   picture.pixels.begin() + static_cast<std::ptrdiff_t>(at) + 4);
}

TEST(X11Session, AWindowCaptureKeepsTheWindowsOwnPixelsUnderAnotherWindow) {
  if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
  Result<std::unique_ptr<X11Desktop>> opened = openSessionDesktop();
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  EXPECT_TRUE(desktop.windowCaptureAvailable());
  EXPECT_FALSE(desktop.captureWindow(1)) << "no such window";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::vector<std::uint8_t> red{255, 0, 0, 255};
  const std::vector<std::uint8_t> blue{0, 0, 255, 255};
  {
    PaintedWindow below(display, 0xff0000, 100, 100, 200, 120);
    std::optional<RgbaImage> picture;
    std::optional<Rect> bounds;
    // The window manager lists it, then the server shows it.
    ASSERT_TRUE(pumpSessionUntil(desktop, [&] {
      picture = desktop.captureWindow(below.id());
      return picture && middlePixel(*picture) == red;
    })) << "the red window's capture never showed it";
    for (const WindowEntry& entry : desktop.windowList().value_or(std::vector<WindowEntry>{})) {
      if (entry.windowId == below.id() && entry.bounds)
        bounds = Rect{(*entry.bounds)["X"].get<double>(), (*entry.bounds)["Y"].get<double>(),
                      (*entry.bounds)["Width"].get<double>(), (*entry.bounds)["Height"].get<double>()};
    }
    ASSERT_TRUE(bounds);
    // The frame with its decorations, as the list's bounds give it.
    EXPECT_EQ(picture->width, static_cast<int>(bounds->width));
    EXPECT_EQ(picture->height, static_cast<int>(bounds->height));

    PaintedWindow above(display, 0x0000ff, 100, 100, 200, 120);
    ASSERT_TRUE(pumpSessionUntil(desktop, [&] {
      const std::optional<RgbaImage> screen = desktop.captureScreen(*bounds);
      return screen && middlePixel(*screen) == blue;
    })) << "the blue window never showed on the screen";
    picture = desktop.captureWindow(below.id());
    ASSERT_TRUE(picture);
    if (std::getenv("ORVANEL_TEST_X11_NO_COMPOSITE") != nullptr) {
      // Without Composite no window keeps its pixels: the capture is what the screen shows
      // inside the window's bounds, at the same size.
      EXPECT_EQ(middlePixel(*picture), blue) << "the screen inside the covered window's bounds";
      EXPECT_EQ(picture->width, static_cast<int>(bounds->width));
      EXPECT_EQ(picture->height, static_cast<int>(bounds->height));
    } else {
      EXPECT_EQ(middlePixel(*picture), red) << "the covered window's own pixels";
    }
    const std::optional<RgbaImage> top = desktop.captureWindow(above.id());
    ASSERT_TRUE(top);
    EXPECT_EQ(middlePixel(*top), blue);
  }
  XCloseDisplay(display);
}

}  // namespace
}  // namespace orvanel::platform::x11
