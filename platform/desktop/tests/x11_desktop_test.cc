// The real desktop backend against a GTK application in a session of its own
// (tests/x11_session/run_in_session.sh starts Xvfb, openbox and the session bus).
#include "platform/desktop/x11/x11_desktop.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "base/spawned_process.h"
#include "platform/desktop/tests/engine_desktop_options.h"
#include "platform/desktop/tests/piped_peer.h"
#include "platform/desktop/tests/x11_session_suite.h"
#include "platform/desktop/tests/x_focus_mover.h"
#include "base/unicode_text.h"
#include "base/unique_fd.h"
#include "platform/desktop/key_chords.h"

namespace orvanel::platform::x11 {
namespace {

// The test application, started with pipes on its standard streams.
class TestApplication {
 public:
  static std::unique_ptr<TestApplication> start() {
    std::unique_ptr<desktop_testing::PipedPeer> peer = desktop_testing::PipedPeer::start(
        "gtk_test_app.py", sessionApplicationVariables());
    if (peer == nullptr) return nullptr;
    return std::unique_ptr<TestApplication>(new TestApplication(std::move(peer)));
  }

  pid_t pid() const { return peer_->pid(); }

  // The next line the application prints, or nothing when it printed none in time.
  std::optional<std::string> line() { return peer_->line(kSessionPatienceMs); }

  // Every line up to and including the one that equals `wanted`, within kSessionPatienceMs
  // of the clock however much else the application says; nothing (with a failure naming
  // the line) when it never came.
  std::optional<std::vector<std::string>> linesUntil(const std::string& wanted) {
    std::vector<std::string> seen;
    if (peer_->lineUntil(wanted, kSessionPatienceMs, [&](const std::string& line) { seen.push_back(line); })) {
      return seen;
    }
    ADD_FAILURE() << "the test application never said \"" << wanted << "\"";
    return std::nullopt;
  }

  void tell(const std::string& command) { ASSERT_TRUE(peer_->tell(command)); }

  // Whether the application has nothing more to say right now: a marker command comes back
  // as the very next line.
  void expectQuietUntil(const std::string& command, const std::string& answer) {
    tell(command);
    EXPECT_EQ(line(), answer);
  }

 private:
  explicit TestApplication(std::unique_ptr<desktop_testing::PipedPeer> peer) : peer_(std::move(peer)) {}
  std::unique_ptr<desktop_testing::PipedPeer> peer_;
};

// Desktop entries of the session's data folder: a program to launch and the handler of
// the orvanel-test: scheme, which leaves a marker file in `home`.
void writeDesktopEntries(const std::string& home) {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (data == nullptr || config == nullptr) return;
  const std::string applications = std::string(data) + "/applications";
  std::filesystem::create_directories(applications);
  std::filesystem::create_directories(config);
  auto put = [](const std::string& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(content.c_str(), file);
    std::fclose(file);
  };
  put(applications + "/orvanel-launch-test.desktop",
      "[Desktop Entry]\nType=Application\nName=Orvanel Launch Test\nExec=/usr/bin/sleep 300\n");
  put(applications + "/orvanel-open-test.desktop",
      "[Desktop Entry]\nType=Application\nName=Orvanel Open Test\nNoDisplay=true\n"
      "MimeType=x-scheme-handler/orvanel-test;\nExec=/bin/sh -c \"touch " + home + "/opened\" sh %u\n");
  put(std::string(config) + "/mimeapps.list",
      "[Default Applications]\nx-scheme-handler/orvanel-test=orvanel-open-test.desktop\n");
}

class X11DesktopTest : public X11SessionSuite<X11DesktopTest, 40> {
 protected:
  static void SetUpTestSuite() {
    // A home of this test's own for the application, removed with the suite.
    if (!startHome("/tmp/x11-desktop-test-XXXXXX")) return;
    writeDesktopEntries(*home_);
    app_ = TestApplication::start().release();
    ASSERT_NE(app_, nullptr);
    ASSERT_EQ(app_->line(), "pid " + std::to_string(app_->pid()));
    ASSERT_TRUE(app_->linesUntil("ready"));
    // No desktop session is named: a test that needs one opens a desktop of its own.
    Environment environment = currentEnvironment();
    environment.erase("XDG_CURRENT_DESKTOP");
    openDesktop(environment);
  }
  static void TearDownTestSuite() {
    closeDesktop();
    delete app_;
    app_ = nullptr;
    removeHome();
  }

  TestApplication& app() { return *app_; }

  // The element's integer value once it reads `expected` (within kElementPatienceMs), else
  // the last one read: the application's accessible state follows its own change a moment
  // later.
  std::optional<std::int64_t> awaitInteger(const Element& element, std::string_view attribute,
                                           std::int64_t expected) {
    std::optional<std::int64_t> last;
    within(
        kElementPatienceMs,
        [&] {
          const AXRead read = desktop().copyAttributeValue(element, attribute);
          if (const auto* value = std::get_if<std::int64_t>(&read.value)) last = *value;
          return last == expected;
        },
        [&] { desktop().pump(20'000'000); });
    return last;
  }

  // The first element below the application `pid` (the test application's when not given)
  // for which `match` holds, once one does within kElementPatienceMs while the desktop is
  // pumped; nothing, with a failure naming `what`, when none appeared.
  std::optional<Element> awaitElement(const std::string& what,
                                      const std::function<bool(const Element&)>& match,
                                      std::optional<ProcessId> pid = std::nullopt) {
    std::optional<Element> found;
    if (!within(
            kElementPatienceMs,
            [&] {
              return (found = find(desktop().applicationElement(pid.value_or(app().pid())), match))
                  .has_value();
            },
            [&] { desktop().pump(20'000'000); })) {
      ADD_FAILURE() << what << " never appeared in the accessibility tree";
    }
    return found;
  }

  // The application's element of `role` (with `title`, when given), once it appears.
  std::optional<Element> awaitRole(std::string_view role, std::string_view title = {}) {
    return awaitElement(
        std::string(role) + (title.empty() ? "" : " \"" + std::string(title) + "\""),
        [&](const Element& element) {
          return text(element, "AXRole") == role &&
                 (title.empty() || text(element, "AXTitle") == title);
        });
  }

  // Whether `holds` comes true within kElementPatienceMs while the desktop is pumped.
  bool awaitPumped(const std::function<bool()>& holds, std::uint64_t pumpNs = 20'000'000) {
    return within(kElementPatienceMs, holds, [&] { desktop().pump(pumpNs); });
  }

  std::optional<Rect> frame(const Element& element) {
    const AXRead position = desktop().copyAttributeValue(element, "AXPosition");
    const AXRead size = desktop().copyAttributeValue(element, "AXSize");
    const auto* point = std::get_if<Point>(&position.value);
    const auto* extent = std::get_if<Size>(&size.value);
    if (point == nullptr || extent == nullptr) return std::nullopt;
    return Rect{point->x, point->y, extent->width, extent->height};
  }

  std::optional<Element> byRole(std::string_view role, std::string_view title = {}) {
    return find(desktop().applicationElement(app().pid()), [&](const Element& element) {
      return text(element, "AXRole") == role && (title.empty() || text(element, "AXTitle") == title);
    });
  }

  static TestApplication* app_;
};

TestApplication* X11DesktopTest::app_ = nullptr;

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

TEST_F(X11DesktopTest, TheTestApplicationIsFrontmostWithItsWindowAndDisplay) {
  const std::optional<RunningApplication> front = desktop().frontmostApplication();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->pid, app().pid());
  EXPECT_TRUE(front->active);
  EXPECT_FALSE(front->hidden);
  EXPECT_TRUE(front->name.has_value());
  EXPECT_TRUE(front->bundleId.has_value());
  const std::vector<RunningApplication> running = desktop().runningApplications();
  EXPECT_TRUE(std::any_of(running.begin(), running.end(),
                          [&](const RunningApplication& record) { return record.pid == app().pid(); }));
  EXPECT_EQ(desktop().applicationForPid(app().pid())->pid, app().pid());

  const std::optional<std::vector<WindowEntry>> windows = desktop().windowList();
  ASSERT_TRUE(windows.has_value());
  ASSERT_FALSE(windows->empty());
  const WindowEntry& top = windows->front();
  EXPECT_EQ(top.title, "Orvanel Test Window");
  EXPECT_EQ(top.pid, app().pid());
  EXPECT_EQ(top.layer, 0);
  ASSERT_TRUE(top.bounds.has_value());
  const Rect bounds{(*top.bounds)["X"].get<double>(), (*top.bounds)["Y"].get<double>(),
                    (*top.bounds)["Width"].get<double>(), (*top.bounds)["Height"].get<double>()};
  // The frame holds the window's content as the toolkit reports it.
  const std::optional<Element> window = byRole("AXWindow", "Orvanel Test Window");
  ASSERT_TRUE(window.has_value());
  const std::optional<Rect> content = frame(*window);
  ASSERT_TRUE(content.has_value());
  EXPECT_TRUE(inside(*content, bounds));

  const std::optional<Rect> main = desktop().mainDisplayBounds();
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 800);
  EXPECT_EQ(desktop().activeDisplays().size(), 1u);
  const std::optional<Rect> work = desktop().mainDisplayWorkArea();
  ASSERT_TRUE(work.has_value());
  EXPECT_TRUE(inside(*work, *main));
  EXPECT_TRUE(desktop().accessibilityTrusted());
  EXPECT_EQ(desktop().accessibilityAdvice(), "");
  EXPECT_TRUE(desktop().screenCaptureAllowed());
}

TEST_F(X11DesktopTest, TheTreeShowsTheApplicationsControlsInsideItsWindow) {
  const Element application = desktop().applicationElement(app().pid());
  EXPECT_EQ(text(application, "AXRole"), "AXApplication");
  const std::optional<Element> window = byRole("AXWindow", "Orvanel Test Window");
  ASSERT_TRUE(window.has_value());
  const std::optional<Rect> windowFrame = frame(*window);
  ASSERT_TRUE(windowFrame.has_value());
  struct Case {
    std::string role;
    std::string title;
  };
  const Case cases[] = {{"AXTextField", "Name"},   {"AXButton", "Press Me"},
                        {"AXCheckBox", "Remember"}, {"AXMenuBar", ""},
                        {"AXList", ""},            {"AXStaticText", "Quartz harbor 4711"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " " + c.title);
    const std::optional<Element> element = byRole(c.role, c.title);
    ASSERT_TRUE(element.has_value());
    const std::optional<Rect> box = frame(*element);
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(inside(*box, *windowFrame));
    EXPECT_EQ(desktop().elementPid(*element).pid, app().pid());
  }
  EXPECT_TRUE(byRole("AXComboBox") || byRole("AXPopUpButton"));
  EXPECT_EQ(text(*byRole("AXStaticText", "Quartz harbor 4711"), "AXValue"), "Quartz harbor 4711");
  EXPECT_EQ(text(*byRole("AXTextField", "Name"), "ATSPIRole"), "text");

  // Two reads of one widget are the same element; its parent chain reaches the window.
  const Element button = *byRole("AXButton", "Press Me");
  EXPECT_EQ(byRole("AXButton", "Press Me")->identity(), button.identity());
  const AXRead parent = desktop().copyAttributeValue(button, "AXParent");
  EXPECT_EQ(parent.error, kAXErrorSuccess);
  const AXRead buttonWindow = desktop().copyAttributeValue(button, "AXWindow");
  ASSERT_EQ(buttonWindow.error, kAXErrorSuccess);
  EXPECT_EQ(std::get<Element>(buttonWindow.value).identity(), window->identity());

  // Ranged reads of the children agree with their count.
  const AXCount count = desktop().attributeValueCount(application, "AXChildren");
  ASSERT_EQ(count.error, kAXErrorSuccess);
  EXPECT_GE(count.count, 1);
  const AXRead first = desktop().copyAttributeValues(application, "AXChildren", 0, 1);
  ASSERT_EQ(first.error, kAXErrorSuccess);
  EXPECT_EQ(std::get<std::vector<Element>>(first.value).size(), 1u);
  const AXRead past = desktop().copyAttributeValues(application, "AXChildren", count.count, 5);
  EXPECT_TRUE(std::get<std::vector<Element>>(past.value).empty());

  // The focused widget after start-up is the entry; the system-wide element names the app,
  // and the same widget as the one focused anywhere.
  const AXRead focused = desktop().copyAttributeValue(application, "AXFocusedUIElement");
  ASSERT_EQ(focused.error, kAXErrorSuccess);
  EXPECT_EQ(text(std::get<Element>(focused.value), "AXRole"), "AXTextField");
  const AXRead focusedApp =
      desktop().copyAttributeValue(desktop().systemWideElement(), "AXFocusedApplication");
  ASSERT_EQ(focusedApp.error, kAXErrorSuccess);
  EXPECT_EQ(std::get<Element>(focusedApp.value).identity(), application.identity());
  const AXRead focusedAnywhere =
      desktop().copyAttributeValue(desktop().systemWideElement(), "AXFocusedUIElement");
  ASSERT_EQ(focusedAnywhere.error, kAXErrorSuccess);
  EXPECT_EQ(std::get<Element>(focusedAnywhere.value).identity(),
            std::get<Element>(focused.value).identity());
  const AXRead focusedWindow = desktop().copyAttributeValue(application, "AXFocusedWindow");
  ASSERT_EQ(focusedWindow.error, kAXErrorSuccess);
  EXPECT_EQ(std::get<Element>(focusedWindow.value).identity(), window->identity());
}

TEST_F(X11DesktopTest, ReadsAndWritesAnswerTheLayersCodes) {
  const Element button = *byRole("AXButton", "Press Me");
  struct Case {
    std::string name;
    Element element;
    std::string attribute;
    AXError error;
  };
  const Case cases[] = {
      {"no process", desktop().applicationElement(999999), "AXRole", kAXErrorInvalidUIElement},
      {"null handle", Element(), "AXRole", kAXErrorInvalidUIElement},
      {"unknown attribute", button, "AXFrobnication", kAXErrorAttributeUnsupported},
      {"no value", button, "AXSubrole", kAXErrorNoValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(desktop().copyAttributeValue(c.element, c.attribute).error, c.error);
  }
  EXPECT_EQ(desktop().performAction(button, "AXIncrement"), kAXErrorActionUnsupported);
  EXPECT_EQ(desktop().setAttributeValue(button, "AXValue", std::string("x")),
            kAXErrorAttributeUnsupported);
  EXPECT_FALSE(desktop().attributeSettable(button, "AXValue").settable);

  const Element entry = *byRole("AXTextField", "Name");
  EXPECT_TRUE(desktop().attributeSettable(entry, "AXValue").settable);
  ASSERT_EQ(desktop().setAttributeValue(entry, "AXValue", std::string("written")), kAXErrorSuccess);
  EXPECT_EQ(text(entry, "AXValue"), "written");
  EXPECT_EQ(app().line(), "entry written");
}

TEST_F(X11DesktopTest, PressingTheButtonAndTheCheckBoxReachesTheApplicationOnce) {
  const Element button = *byRole("AXButton", "Press Me");
  const AXActionNames actions = desktop().actionNames(button);
  ASSERT_EQ(actions.error, kAXErrorSuccess);
  EXPECT_NE(std::find(actions.names.begin(), actions.names.end(), "AXPress"), actions.names.end());
  ASSERT_EQ(desktop().performAction(button, "AXPress"), kAXErrorSuccess);
  EXPECT_EQ(app().line(), "clicked");
  app().expectQuietUntil("focus entry", "focused entry");

  const Element check = *byRole("AXCheckBox", "Remember");
  ASSERT_EQ(std::get<std::int64_t>(desktop().copyAttributeValue(check, "AXValue").value), 0);
  ASSERT_EQ(desktop().performAction(check, "AXPress"), kAXErrorSuccess);
  EXPECT_EQ(app().line(), "toggled 1");
  app().expectQuietUntil("focus entry", "focused entry");
  EXPECT_EQ(awaitInteger(check, "AXValue", 1), 1) << "the check box never read checked";
}

TEST_F(X11DesktopTest, CaptureShowsThePaintedAreaAndNothingOutsideTheScreen) {
  const std::optional<Element> paint = find(desktop().applicationElement(app().pid()),
                                            [&](const Element& element) {
                                              return text(element, "ATSPIRole") == "drawing area";
                                            });
  ASSERT_TRUE(paint.has_value());
  const std::optional<Rect> box = frame(*paint);
  ASSERT_TRUE(box.has_value());
  const Rect area{box->x, box->y, 20, 10};
  const std::optional<RgbaImage> picture = desktop().captureScreen(area);
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->width, 20);
  ASSERT_EQ(picture->height, 10);
  const std::size_t middle = (5 * 20 + 10) * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(picture->pixels.begin() + middle,
                                      picture->pixels.begin() + middle + 4),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));

  // Half of this area lies left of the screen: transparent black there.
  const std::optional<RgbaImage> edge = desktop().captureScreen(Rect{-4, 0, 8, 2});
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(edge->pixels.begin(), edge->pixels.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(edge->pixels[4 * 4 + 3], 255);
}

TEST_F(X11DesktopTest, ObserversHearFocusMovesDuringPump) {
  std::vector<std::pair<std::string, std::string>> heard;
  AXObserverCreation created =
      desktop().createObserver(app().pid(), [&](const Element& element, const std::string& name) {
        heard.emplace_back(name, text(element, "AXTitle"));
      });
  ASSERT_EQ(created.error, kAXErrorSuccess);
  const Element application = desktop().applicationElement(app().pid());
  ASSERT_EQ(created.observer->addNotification(application, "AXFocusedUIElementChanged"),
            kAXErrorSuccess);
  EXPECT_EQ(created.observer->addNotification(application, "AXApplicationHidden"),
            kAXErrorNotificationUnsupported);
  app().tell("focus button");
  ASSERT_EQ(app().line(), "focused button");
  EXPECT_TRUE(heard.empty()) << "notifications arrive only from pump";
  ASSERT_TRUE(awaitPumped([&] { return !heard.empty(); }, 50'000'000))
      << "no focus change was heard";
  EXPECT_EQ(heard.back(), (std::pair<std::string, std::string>{"AXFocusedUIElementChanged", "Press Me"}));

  EXPECT_EQ(desktop().createObserver(999999, [](const Element&, const std::string&) {}).error,
            kAXErrorInvalidUIElement);
}

// The backend takes in the accessibility bus on a main context of its own: a program's own
// loop (the default context, where an app draws, runs its timers and its posted tasks) never
// runs inside a call, whichever call takes in what came, and what came is still heard.
TEST_F(X11DesktopTest, CallsTakeInTheBusWithoutRunningTheProgramsOwnLoop) {
  int ranOnTheProgramsLoop = 0;
  const guint idle = g_idle_add(
      [](gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
      },
      &ranOnTheProgramsLoop);
  std::vector<std::string> heard;
  AXObserverCreation created =
      desktop().createObserver(app().pid(), [&](const Element&, const std::string& name) { heard.push_back(name); });
  ASSERT_EQ(created.error, kAXErrorSuccess);
  const Element application = desktop().applicationElement(app().pid());
  ASSERT_EQ(created.observer->addNotification(application, "AXFocusedUIElementChanged"), kAXErrorSuccess);
  const std::optional<RunningApplication> front = desktop().frontmostApplication();
  EXPECT_FALSE(desktop().runningApplications().empty());
  EXPECT_TRUE(byRole("AXButton", "Press Me").has_value());
  // One of the two moves the focus, whichever widget had it.
  app().tell("focus entry");
  ASSERT_EQ(app().line(), "focused entry");
  app().tell("focus button");
  ASSERT_EQ(app().line(), "focused button");
  EXPECT_TRUE(awaitPumped([&] { return !heard.empty(); }, 50'000'000)) << "no focus change was heard";
  (void)desktop().pumpUntilNotification(1'000'000);
  g_source_remove(idle);
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->pid, app().pid());
  EXPECT_EQ(ranOnTheProgramsLoop, 0);
}

// Runs a shell command of the test session; its standard output.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, got);
  pclose(pipe);
  return out;
}

// The client window of the process, once the window manager lists it (within
// kSessionPatienceMs: the process may be starting); nothing, with a failure naming the
// window, when it never did.
std::optional<WindowEntry> windowOf(X11Desktop& desktop, ProcessId pid, const std::string& title = {}) {
  std::optional<WindowEntry> found;
  const bool listed = within(
      kSessionPatienceMs,
      [&] {
        if (const std::optional<std::vector<WindowEntry>> windows = desktop.windowList()) {
          for (const WindowEntry& window : *windows) {
            if (window.pid == pid && (title.empty() || window.title == title)) {
              found = window;
              return true;
            }
          }
        }
        return false;
      },
      [&] { desktop.pump(20'000'000); });
  if (!listed)
    ADD_FAILURE() << "the window manager never listed a window \"" << title << "\" of process "
                  << pid;
  return found;
}

class X11InputTest : public X11DesktopTest {
 protected:
  // Empties the entry and gives it the keyboard focus.
  void freshEntry() {
    app().tell("clear entry");
    ASSERT_TRUE(app().linesUntil("cleared entry"));
    app().tell("focus entry");
    ASSERT_TRUE(app().linesUntil("focused entry"));
  }

  // Types the text grapheme cluster by grapheme cluster, as the engine's typing does.
  void typeInto(ProcessId pid, const std::string& text) {
    for (std::string_view cluster : graphemeClusters(text)) {
      const std::u16string units = utf16Units(cluster);
      const std::optional<KeyEvent> down = desktop().createKeyEvent(true, 0, 0, units);
      const std::optional<KeyEvent> up = desktop().createKeyEvent(false, 0, 0, units);
      ASSERT_TRUE(down && up);
      desktop().postKeyEventToProcess(pid, *down);
      desktop().postKeyEventToProcess(pid, *up);
    }
  }

  void chord(const std::string& text) {
    const auto parsed = parseKeyChord(text);
    ASSERT_TRUE(std::holds_alternative<KeyChord>(parsed)) << text;
    const KeyChord keys = std::get<KeyChord>(parsed);
    const std::optional<KeyEvent> down = desktop().createKeyEvent(true, keys.keyCode, keys.flags, u"");
    const std::optional<KeyEvent> up = desktop().createKeyEvent(false, keys.keyCode, keys.flags, u"");
    ASSERT_TRUE(down && up) << text;
    desktop().postKeyEventToProcess(app().pid(), *down);
    desktop().postKeyEventToProcess(app().pid(), *up);
  }

  void click(MouseEventKind kind, int button, Point at, std::int64_t clickState) {
    std::optional<MouseEvent> event = desktop().createMouseEvent(kind, button, at);
    ASSERT_TRUE(event.has_value());
    event->clickState = clickState;
    desktop().postMouseEvent(*event);
  }

  // Whether the process becomes the frontmost application within kSessionPatienceMs (it
  // may be starting) while the desktop is pumped; a failure names it when it does not.
  bool awaitFrontmost(ProcessId pid) {
    const bool front = within(
        kSessionPatienceMs,
        [&] {
          const std::optional<RunningApplication> now = desktop().frontmostApplication();
          return now && now->pid == pid;
        },
        [&] { desktop().pump(20'000'000); });
    if (!front) ADD_FAILURE() << "process " << pid << " never became the frontmost application";
    return front;
  }

  Point centre(const Element& element) {
    const std::optional<Rect> box = frame(element);
    EXPECT_TRUE(box.has_value());
    return box ? Point{box->x + box->width / 2, box->y + box->height / 2} : Point{};
  }
};

TEST_F(X11InputTest, TypedTextOfAnyScriptArrivesWholeAndTheLayoutsOwnKeysAreUsed) {
  struct Case {
    std::string layout;  // empty: the session's own
    std::string text;
  };
  // Accented and non-Latin characters the layout lacks, a cluster of two code points
  // (e and a combining acute), an emoji outside the 16-bit range; on a German layout
  // y and z trade places and @ and backslash sit on the third level.
  const Case cases[] = {
      {"", "Grüße, ñ, 😀 and 東京"},
      {"", "cafe\u0301 Ab"},
      {"de", "yz@\\"},
  };
  const Element entry = *byRole("AXTextField", "Name");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.layout.empty()) {
      ASSERT_EQ(std::system(("setxkbmap " + c.layout).c_str()), 0);
    }
    freshEntry();
    typeInto(app().pid(), c.text);
    std::optional<std::vector<std::string>> seen = app().linesUntil("entry " + c.text);
    if (!c.layout.empty()) {
      ASSERT_EQ(std::system("setxkbmap us"), 0);
    }
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(text(entry, "AXValue"), c.text);
  }
}

TEST_F(X11InputTest, KeyChordsSelectAndDeleteWithControlForCommand) {
  freshEntry();
  typeInto(app().pid(), "abc");
  ASSERT_TRUE(app().linesUntil("entry abc"));
  chord("cmd+a");
  chord("backspace");
  ASSERT_TRUE(app().linesUntil("entry "));
  EXPECT_EQ(text(*byRole("AXTextField", "Name"), "AXValue"), "");
  // Keys without a key here are refused at creation.
  EXPECT_FALSE(desktop().createKeyEvent(true, 10, 0, u"").has_value());
}

TEST_F(X11InputTest, KeysForAProcessGoToItsWindowEvenWhenAnotherIsActive) {
  freshEntry();
  // A window of another process takes the focus; the keys still reach the application,
  // whose window is made active first, and nothing reaches the other one.
  std::unique_ptr<TestApplication> other = TestApplication::start();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->linesUntil("ready"));
  ASSERT_TRUE(awaitFrontmost(other->pid()));
  typeInto(app().pid(), "q");
  EXPECT_TRUE(app().linesUntil("entry q"));
  EXPECT_TRUE(awaitFrontmost(app().pid()));
  other->expectQuietUntil("focus button", "focused button");
}

TEST_F(X11InputTest, AnotherWindowTakingTheFocusBetweenKeysDoesNotGetTheRestOfThem) {
  std::unique_ptr<TestApplication> other = TestApplication::start();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->linesUntil("ready"));
  ASSERT_TRUE(awaitFrontmost(other->pid()));
  const std::optional<WindowEntry> otherWindow =
      windowOf(desktop(), other->pid(), "Orvanel Test Window");
  ASSERT_TRUE(otherWindow && otherWindow->windowId);
  // The focus moves to the other window right between two keys: through the window
  // manager, or by another client of the X server directly, which the window manager never
  // hears of and only the focus events tell.
  // The window manager may still name the application's window active when the question
  // comes: a paused one shows that moment every time.
  struct Case {
    std::string name;
    std::function<void()> moveFocus;
    bool windowManagerPaused = false;
  };
  const Case cases[] = {
      {"the window manager activates it",
       [&] { ASSERT_TRUE(desktop().activateApplication(other->pid(), {})); }},
      {"another client sets the X focus",
       [&] { ASSERT_TRUE(focusWindowDirectly(*otherWindow->windowId)); }},
      {"another client sets the X focus before the window manager hears of it",
       [&] { ASSERT_TRUE(focusWindowDirectly(*otherWindow->windowId)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(desktop().activateApplication(app().pid(), {}));
    freshEntry();
    // Keys in quick succession, with the focus moved in between: the rest still reach the
    // application.
    typeInto(app().pid(), "ab");
    std::optional<WindowManagerPause> pause;
    if (c.windowManagerPaused) {
      pause.emplace();
      ASSERT_TRUE(pause->paused()) << "the session names no window manager to pause";
    }
    c.moveFocus();
    // Asked before the next key, the desktop names the window that would take it, whether
    // or not the window manager has heard of the move.
    EXPECT_EQ(desktop().keyboardHeldElsewhere(app().pid(), Element()).value_or("keys reach the application"),
              "the window \"Orvanel Test Window\" of process " + std::to_string(other->pid()) +
                  " is the active one");
    pause.reset();
    typeInto(app().pid(), "cd");
    EXPECT_TRUE(app().linesUntil("entry abcd"));
    EXPECT_TRUE(awaitFrontmost(app().pid()));
    other->expectQuietUntil("focus button", "focused button");
  }
}

TEST_F(X11InputTest, ClicksDoubleClicksRightClicksAndWheelReachTheirWidgets) {
  ASSERT_TRUE(desktop().activateApplication(app().pid(), {}));
  // One click at the centre of the button: one press, one "clicked".
  const Point button = centre(*byRole("AXButton", "Press Me"));
  click(MouseEventKind::kDown, kLeftButton, button, 1);
  click(MouseEventKind::kUp, kLeftButton, button, 1);
  EXPECT_EQ(app().line(), "pressed 1");
  EXPECT_EQ(app().line(), "clicked");
  app().expectQuietUntil("focus entry", "focused entry");
  const std::optional<Point> pointer = desktop().pointerLocation();
  ASSERT_TRUE(pointer.has_value());
  EXPECT_EQ(std::lround(pointer->x), std::lround(button.x));
  EXPECT_EQ(std::lround(pointer->y), std::lround(button.y));

  // A double click on a row activates it.
  const std::optional<Element> row = find(desktop().applicationElement(app().pid()), [&](const Element& element) {
    return text(element, "AXRole") == "AXRow" && frame(element).has_value() &&
           find(element, [&](const Element& inner) { return text(inner, "AXValue") == "Row two"; }).has_value();
  });
  ASSERT_TRUE(row.has_value());
  const Point rowCentre = centre(*row);
  for (std::int64_t state : {1, 2}) {
    click(MouseEventKind::kDown, kLeftButton, rowCentre, state);
    click(MouseEventKind::kUp, kLeftButton, rowCentre, state);
  }
  EXPECT_TRUE(app().linesUntil("activated Row two"));

  // Wheel clicks over the list: up for a positive vertical value, right for a negative
  // horizontal one.
  std::optional<ScrollEvent> wheel = desktop().createScrollEvent({40, -40}, 0);
  ASSERT_TRUE(wheel.has_value());
  wheel->location = rowCentre;
  desktop().postScrollEvent(*wheel);
  EXPECT_TRUE(app().linesUntil("scrolled up"));
  EXPECT_TRUE(app().linesUntil("scrolled right"));
  EXPECT_FALSE(desktop().createScrollEvent({}, 0).has_value());

  // A right click on the entry opens its context menu: a menu shows in the tree.
  const Point entry = centre(*byRole("AXTextField", "Name"));
  click(MouseEventKind::kDown, kRightButton, entry, 1);
  click(MouseEventKind::kUp, kRightButton, entry, 1);
  // The entry's own menu (made on its first right click), not the menu bar's.
  EXPECT_TRUE(awaitElement(
      "the entry's context menu (its item \"Select All\")", [&](const Element& element) {
        return text(element, "AXRole") == "AXMenuItem" && text(element, "AXTitle") == "Select All";
      }));
  chord("escape");
  app().expectQuietUntil("focus entry", "focused entry");
}

TEST_F(X11InputTest, TheClipboardOutlivesItsWriterAndReadsWhatOthersWrote) {
  ASSERT_EQ(shell("command -v xclip").empty(), false) << "xclip comes with scripts/setup";
  const std::int64_t before = desktop().pasteboardChangeCount();
  desktop().clearPasteboard();
  EXPECT_TRUE(desktop().pasteboardItems().empty());
  ASSERT_TRUE(desktop().writePasteboard({{{kPasteboardPlainText, "Grüße from the engine"},
                                          {"public.html", "<b>Grüße</b>"}}}));
  const std::int64_t written = desktop().pasteboardChangeCount();
  EXPECT_NE(written, before);
  EXPECT_EQ(shell("xclip -o -selection clipboard"), "Grüße from the engine");
  EXPECT_EQ(shell("xclip -o -selection clipboard -t text/html"), "<b>Grüße</b>");
  const std::vector<std::vector<PasteboardType>> items = desktop().pasteboardItems();
  ASSERT_EQ(items.size(), 1u);
  std::vector<std::string> types;
  for (const PasteboardType& type : items[0]) types.push_back(type.type);
  EXPECT_EQ(types, (std::vector<std::string>{kPasteboardPlainText, "public.html"}));

  // Another client takes the selection: it is read, and the count moves.
  ASSERT_EQ(std::system("printf 'from xclip' | xclip -i -selection clipboard"), 0);
  // xclip takes the selection from its background process, after the command returned: it
  // is waited for, within a bound.
  PasteboardRead read;
  EXPECT_TRUE(within(
      kElementPatienceMs,
      [&] {
        read = desktop().readPasteboard(0, kPasteboardPlainText, 1024);
        return read.bytes == "from xclip";
      },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }))
      << "xclip's text never reached the clipboard";
  ASSERT_EQ(read.status, PasteboardRead::Status::kRead);
  EXPECT_EQ(read.bytes, "from xclip");
  EXPECT_NE(desktop().pasteboardChangeCount(), written);
  EXPECT_EQ(desktop().readPasteboard(0, kPasteboardPlainText, 4).status, PasteboardRead::Status::kTooLarge);
  EXPECT_EQ(desktop().readPasteboard(1, kPasteboardPlainText, 1024).status, PasteboardRead::Status::kUnreadable);
  EXPECT_EQ(desktop().readPasteboard(0, kPasteboardPng, 1024).status, PasteboardRead::Status::kUnreadable);

  // Paste into the entry inserts the clipboard's text and leaves the clipboard as it was.
  freshEntry();
  chord("cmd+v");
  EXPECT_TRUE(app().linesUntil("entry from xclip"));
  EXPECT_EQ(shell("xclip -o -selection clipboard"), "from xclip");

  // A large content travels in pieces both ways.
  std::string large;
  for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) large += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(desktop().writePasteboard({{{kPasteboardPlainText, large}}}));
  EXPECT_EQ(shell("xclip -o -selection clipboard"), large);
  const PasteboardRead back = desktop().readPasteboard(0, kPasteboardPlainText, 8 * 1024 * 1024);
  ASSERT_EQ(back.status, PasteboardRead::Status::kRead);
  EXPECT_EQ(back.bytes, large);
  EXPECT_EQ(desktop().readPasteboard(0, kPasteboardPlainText, 1024 * 1024).status,
            PasteboardRead::Status::kTooLarge);
}

// A program of the session (zenity), started with the session's environment.
std::optional<SpawnedProcess> startProgram(const std::vector<std::string>& command) {
  SpawnSpec spec;
  spec.program = command.front();
  spec.arguments.assign(command.begin() + 1, command.end());
  for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR", "PATH",
                           "GSETTINGS_BACKEND"}) {
    if (const char* value = std::getenv(name)) spec.environment[name] = value;
  }
  Result<SpawnedProcess> process = SpawnedProcess::spawn(spec);
  if (!process.ok()) return std::nullopt;
  return std::move(process).value();
}

// What xwininfo reports of the window: its absolute corner and its size.
Rect xwininfo(std::int64_t window) {
  const std::string report = shell("xwininfo -id " + std::to_string(window));
  auto number = [&](const std::string& label) {
    const std::size_t at = report.find(label);
    return at == std::string::npos ? -1.0 : std::atof(report.c_str() + at + label.size());
  };
  return Rect{number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
              number("Height:")};
}

TEST_F(X11InputTest, ApplicationsAreActivatedPlacedAndQuitThroughTheWindowManager) {
  std::optional<SpawnedProcess> zenity = startProgram({"/usr/bin/zenity", "--info", "--text=Orvanel"});
  ASSERT_TRUE(zenity.has_value());
  const ProcessId pid = zenity->pid();
  ASSERT_TRUE(windowOf(desktop(), pid).has_value());
  ASSERT_TRUE(desktop().activateApplication(app().pid(), {}));
  EXPECT_EQ(desktop().frontmostApplication()->pid, app().pid());
  ASSERT_TRUE(desktop().activateApplication(pid, {}));
  const std::optional<std::vector<WindowEntry>> windows = desktop().windowList();
  ASSERT_TRUE(windows && !windows->empty());
  EXPECT_EQ(windows->front().pid, pid);
  EXPECT_EQ(desktop().frontmostApplication()->pid, pid);
  EXPECT_FALSE(desktop().activateApplication(999999, {}));

  // Quit closes its window; the program ends.
  ASSERT_TRUE(desktop().terminateApplication(pid));
  EXPECT_TRUE(awaitPumped([&] { return zenity->tryReap().has_value(); }))
      << "zenity did not end when told to quit";
  EXPECT_FALSE(desktop().terminateApplication(999999));

  // A window moved and resized reads back where xwininfo sees it.
  app().tell("open second");
  ASSERT_TRUE(app().linesUntil("opened second"));
  const std::optional<WindowEntry> second = windowOf(desktop(), app().pid(), "Orvanel Second Window");
  ASSERT_TRUE(second.has_value());
  const std::optional<Element> element = awaitRole("AXWindow", "Orvanel Second Window");
  ASSERT_TRUE(element.has_value());
  const Rect before = xwininfo(*second->windowId);
  ASSERT_EQ(desktop().setAttributeValue(*element, "AXPosition", Point{210, 170}), kAXErrorSuccess);
  ASSERT_EQ(desktop().setAttributeValue(*element, "AXSize", Size{420, 260}), kAXErrorSuccess);
  EXPECT_EQ(desktop().setAttributeValue(*element, "AXSize", Point{1, 1}), kAXErrorIllegalArgument);
  const std::optional<Rect> placed = frame(*element);
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(placed->x, 210);
  EXPECT_EQ(placed->y, 170);
  EXPECT_EQ(placed->width, 420);
  EXPECT_EQ(placed->height, 260);
  // The X server agrees: the window moved by what was asked and took the asked size
  // (without the decorations, which the toolkit's size may include).
  const Rect seen = xwininfo(*second->windowId);
  EXPECT_NE(seen.x, before.x);
  EXPECT_EQ(seen.x - before.x, 210 - (*second->bounds)["X"].get<double>());
  EXPECT_LE(seen.width, 420);
  EXPECT_GT(seen.width, 380);
  EXPECT_EQ(desktop().setAttributeValue(*byRole("AXButton", "Press Me"), "AXPosition", Point{1, 1}),
            kAXErrorAttributeUnsupported);
  ASSERT_TRUE(desktop().activateApplication(app().pid(), {"all_windows"}));
  app().tell("focus entry");
  ASSERT_TRUE(app().linesUntil("focused entry"));
}

TEST_F(X11InputTest, LaunchesStartDesktopEntriesAndOpenTheirHandlers) {
  const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  // The entries were placed before the suite started (SetUpTestSuite).
  struct Case {
    LaunchKind kind;
    std::string target;
  };
  const Case cases[] = {{LaunchKind::kBundleId, "orvanel-launch-test"},
                        {LaunchKind::kName, "ORVANEL Launch Test"},
                        {LaunchKind::kPath, folder + "/orvanel-launch-test.desktop"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const LaunchOutcome outcome = desktop().launchApplication(c.kind, c.target);
    ASSERT_EQ(outcome.status, LaunchOutcome::Status::kStarted) << outcome.description;
    const std::optional<ProcessId> pid = desktop().lastLaunchedPid();
    ASSERT_TRUE(pid.has_value());
    // GLib starts the entry's program through its launch helper, which replaces itself with
    // the program: the process may still be the helper for a moment.
    std::string command;
    within(
        kSessionPatienceMs,
        [&] {
          command = shell("tr '\\0' ' ' < /proc/" + std::to_string(*pid) + "/cmdline");
          return command == "/usr/bin/sleep 300 ";
        },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    EXPECT_EQ(command, "/usr/bin/sleep 300 ")
        << "the launched process never became the entry's program";
    // The program holds none of the caller's streams open.
    for (int stream : {0, 1, 2}) {
      std::error_code ignored;
      EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/fd/" + std::to_string(stream),
                                              ignored),
                "/dev/null");
    }
    kill(*pid, SIGKILL);
  }
  for (const Case& c : {Case{LaunchKind::kBundleId, "orvanel-no-such-entry"},
                        Case{LaunchKind::kPath, folder + "/missing.desktop"},
                        Case{LaunchKind::kName, "No Such Application"}}) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(desktop().launchApplication(c.kind, c.target).status, LaunchOutcome::Status::kDidNotSucceed);
  }

  // An address goes to the default handler of its scheme.
  const std::string marker = *home_ + "/opened";
  EXPECT_TRUE(desktop().openURL("orvanel-test:hello"));
  EXPECT_TRUE(within(
      kSessionPatienceMs, [&] { return std::filesystem::exists(marker); },
      [&] { desktop().pump(20'000'000); }))
      << "the scheme's handler never left its marker " << marker;
  EXPECT_FALSE(desktop().openURL("orvanel-unhandled-scheme:x"));
}

TEST_F(X11InputTest, DialogsAreAnsweredAndAFileChooserSavesATypedName) {
  app().tell("open dialog");
  ASSERT_TRUE(app().linesUntil("opened dialog"));
  const std::optional<Element> ok =
      awaitElement("the dialog's OK button", [&](const Element& element) {
        if (text(element, "AXRole") != "AXButton" || text(element, "AXTitle") != "OK") return false;
        const AXRead window = desktop().copyAttributeValue(element, "AXWindow");
        return window.error == kAXErrorSuccess &&
               text(std::get<Element>(window.value), "AXSubrole") == "AXDialog";
      });
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(desktop().performAction(*ok, "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(app().linesUntil("dialog response -5"));

  app().tell("open chooser");
  ASSERT_TRUE(app().linesUntil("opened chooser"));
  std::optional<Element> save = awaitRole("AXButton", "Save");
  ASSERT_TRUE(save.has_value());
  ASSERT_TRUE(windowOf(desktop(), app().pid(), "Choose a File").has_value());
  ASSERT_TRUE(desktop().activateApplication(app().pid(), {}));
  // The chooser's name field has the focus; its text is typed like any other.
  chord("cmd+a");
  typeInto(app().pid(), "report.txt");
  const std::optional<Element> name = find(desktop().applicationElement(app().pid()), [&](const Element& element) {
    return text(element, "AXRole") == "AXTextField" && text(element, "AXValue") == "report.txt";
  });
  EXPECT_TRUE(name.has_value());
  const std::optional<Element> cancel = byRole("AXButton", "Cancel");
  ASSERT_TRUE(cancel.has_value());
  ASSERT_EQ(desktop().performAction(*cancel, "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(app().linesUntil("dialog response -6"));

  // Saved: the chooser opens in the test's home, the name is typed, and its Save pressed
  // through the accessibility tree answers with the file in that folder.
  app().tell("open chooser " + *home_);
  ASSERT_TRUE(app().linesUntil("opened chooser"));
  save = awaitRole("AXButton", "Save");
  ASSERT_TRUE(save.has_value());
  ASSERT_TRUE(desktop().activateApplication(app().pid(), {}));
  chord("cmd+a");
  typeInto(app().pid(), "saved report.txt");
  // GTK takes a typed name a moment after its last key; a Save before that gets no answer.
  ASSERT_TRUE(app().linesUntil("chooser name saved report.txt"));
  ASSERT_EQ(desktop().performAction(*save, "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(app().linesUntil("chosen " + *home_ + "/saved report.txt"));
  EXPECT_TRUE(app().linesUntil("dialog response -5"));
  app().tell("focus entry");
  ASSERT_TRUE(app().linesUntil("focused entry"));
}

TEST_F(X11InputTest, AFileChooserTakesAWrittenNameBeforeItsSaveIsPressed) {
  // The chooser's name field: the focused text field of the window that holds its Save.
  auto nameField = [&](const Element& save) -> std::optional<Element> {
    const AXRead window = desktop().copyAttributeValue(save, "AXWindow");
    if (window.error != kAXErrorSuccess) return std::nullopt;
    return find(std::get<Element>(window.value), [&](const Element& element) {
      if (text(element, "AXRole") != "AXTextField") return false;
      const AXRead focused = desktop().copyAttributeValue(element, "AXFocused");
      return focused.error == kAXErrorSuccess && std::get<bool>(focused.value);
    });
  };
  // A fresh chooser has no name, so its Save is insensitive until the chooser takes the
  // written one; a chooser that had a name keeps Save sensitive meanwhile.
  struct Case {
    std::string label;
    std::optional<std::string> earlier;  // a name the chooser took before
    std::string name;
  };
  const Case cases[] = {
      {"fresh chooser", std::nullopt, "written report.txt"},
      {"renamed", std::string("first name.txt"), "second name.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    app().tell("open chooser " + *home_);
    ASSERT_TRUE(app().linesUntil("opened chooser"));
    std::optional<Element> save;
    std::optional<Element> field;
    ASSERT_TRUE(awaitPumped([&] {
      save = byRole("AXButton", "Save");
      if (save) field = nameField(*save);
      return save && field;
    })) << "the chooser's Save button and focused name field never appeared";
    if (c.earlier) {
      ASSERT_EQ(desktop().setAttributeValue(*field, "AXValue", *c.earlier), kAXErrorSuccess);
      ASSERT_TRUE(app().linesUntil("chooser name " + *c.earlier));
    }
    // Written, then pressed at once: the press comes after the chooser took the name.
    ASSERT_EQ(desktop().setAttributeValue(*field, "AXValue", c.name), kAXErrorSuccess);
    ASSERT_EQ(desktop().performAction(*save, "AXPress"), kAXErrorSuccess);
    EXPECT_TRUE(app().linesUntil("chosen " + *home_ + "/" + c.name));
    EXPECT_TRUE(app().linesUntil("dialog response -5"));
  }
  app().tell("focus entry");
  ASSERT_TRUE(app().linesUntil("focused entry"));
}

TEST_F(X11InputTest, AFilePickerSelectsAListedFileByItsRowAndOpensItByItsCell) {
  const std::string folder = *home_ + "/picked";
  std::filesystem::create_directories(folder + "/a folder");
  const std::string names[] = {"alpha.txt", "beta notes.txt"};
  for (const std::string& name : names) std::ofstream(folder + "/" + name) << name;
  app().tell("open picker " + folder);
  ASSERT_TRUE(app().linesUntil("opened picker"));
  // The cell that shows each file's name, once the picker lists the folder.
  std::map<std::string, Element> cells;
  ASSERT_TRUE(awaitPumped([&] {
    for (const std::string& name : names) {
      if (cells.count(name) == 0) {
        if (const std::optional<Element> cell = byRole("AXCell", name)) cells.emplace(name, *cell);
      }
    }
    return cells.size() == std::size(names);
  })) << "the picker never listed both files' cells";
  auto rowOf = [&](const Element& cell) {
    const AXRead parent = desktop().copyAttributeValue(cell, "AXParent");
    EXPECT_EQ(parent.error, kAXErrorSuccess);
    return std::get<Element>(parent.value);
  };
  auto selected = [&](const Element& row) {
    const AXRead read = desktop().copyAttributeValue(row, "AXSelected");
    return read.error == kAXErrorSuccess && std::get<bool>(read.value);
  };

  // A file's name is drawn in a cell inside the row's own cell: the name's cell opens the
  // file and presses nothing, and the row's cell is what a selection takes.
  struct Case {
    std::string name;
    std::string other;
  };
  const Case cases[] = {{"alpha.txt", "beta notes.txt"}, {"beta notes.txt", "alpha.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Element cell = cells.at(c.name);
    const AXActionNames actions = desktop().actionNames(cell);
    ASSERT_EQ(actions.error, kAXErrorSuccess);
    EXPECT_NE(std::find(actions.names.begin(), actions.names.end(), "AXOpen"), actions.names.end());
    EXPECT_EQ(std::find(actions.names.begin(), actions.names.end(), "AXPress"),
              actions.names.end());
    EXPECT_FALSE(desktop().attributeSettable(cell, "AXSelected").settable);
    const Element row = rowOf(cell);
    EXPECT_TRUE(desktop().attributeSettable(row, "AXSelected").settable);
    // A table of several columns selects whole rows: selecting one leaves the other.
    ASSERT_EQ(desktop().setAttributeValue(row, "AXSelected", true), kAXErrorSuccess);
    EXPECT_TRUE(selected(row));
    EXPECT_FALSE(selected(rowOf(cells.at(c.other))));
  }
  // Opening the selected file's cell answers the picker with that file.
  ASSERT_EQ(desktop().performAction(cells.at("beta notes.txt"), "AXOpen"), kAXErrorSuccess);
  EXPECT_TRUE(app().linesUntil("chosen " + folder + "/beta notes.txt"));
  EXPECT_TRUE(app().linesUntil("dialog response -5"));
  app().tell("focus entry");
  ASSERT_TRUE(app().linesUntil("focused entry"));
}

TEST_F(X11InputTest, TheDesktopPictureIsSetOnlyWhereTheDesktopHasASetting) {
  const std::string picture = *home_ + "/picture.png";
  EXPECT_EQ(desktop().setDesktopPicture(0, picture, Json::object()), "this desktop offers no picture setting");
  EXPECT_EQ(desktop().desktopPicture(0), std::nullopt);
  EXPECT_EQ(desktop().desktopPictureOptions(0), Json::object());

  // GNOME's setting (in the session's memory settings backend) takes it and reads it back.
  Environment gnomeSession = currentEnvironment();
  gnomeSession["XDG_CURRENT_DESKTOP"] = "ubuntu:GNOME";
  Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(
        std::getenv("DISPLAY"), gnomeSession, engineDesktopOptions(gnomeSession));
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& gnome = *opened.value();
  EXPECT_EQ(gnome.setDesktopPicture(0, picture, Json{{"picture-options", "centered"}}), std::nullopt);
  EXPECT_EQ(gnome.desktopPicture(0), picture);
  EXPECT_EQ(gnome.desktopPictureOptions(0), (Json{{"picture-options", "centered"}}));
  EXPECT_EQ(gnome.setDesktopPicture(0, picture, Json{{"picture-options", "no such choice"}}),
            "the desktop refused the picture setting");
  EXPECT_EQ(gnome.setDesktopPicture(7, picture, Json::object()), "no such display");
  EXPECT_EQ(gnome.desktopPicture(7), std::nullopt);
}

TEST_F(X11InputTest, RaisingAWindowBringsItToTheFrontOfTheWindowList) {
  app().tell("open second");
  ASSERT_TRUE(app().linesUntil("opened second"));
  ASSERT_TRUE(windowOf(desktop(), app().pid(), "Orvanel Second Window").has_value());
  const std::optional<Element> second = awaitRole("AXWindow", "Orvanel Second Window");
  ASSERT_TRUE(second.has_value());
  const Element main = *byRole("AXWindow", "Orvanel Test Window");
  const AXActionNames offered = desktop().actionNames(main);
  ASSERT_EQ(offered.error, kAXErrorSuccess);
  EXPECT_NE(std::find(offered.names.begin(), offered.names.end(), "AXRaise"), offered.names.end());
  EXPECT_EQ(desktop().performAction(*byRole("AXButton", "Press Me"), "AXRaise"), kAXErrorActionUnsupported);

  // Each raise puts that window first, whichever was first before.
  for (const auto& [element, title] : {std::pair{main, "Orvanel Test Window"},
                                       std::pair{*second, "Orvanel Second Window"},
                                       std::pair{main, "Orvanel Test Window"}}) {
    SCOPED_TRACE(title);
    ASSERT_EQ(desktop().performAction(element, "AXRaise"), kAXErrorSuccess);
    const std::optional<std::vector<WindowEntry>> windows = desktop().windowList();
    ASSERT_TRUE(windows && !windows->empty());
    EXPECT_EQ(windows->front().title, title);
    EXPECT_EQ(desktop().frontmostApplication()->pid, app().pid());
  }
  app().tell("close second");
  ASSERT_TRUE(app().linesUntil("closed second"));
  app().tell("focus entry");
  ASSERT_TRUE(app().linesUntil("focused entry"));
}

TEST_F(X11InputTest, SelectingARowGoesThroughTheListsSelection) {
  // A row is the parent of the label that shows its text.
  auto rowOf = [&](const std::string& label) -> std::optional<Element> {
    const std::optional<Element> shown = byRole("AXStaticText", label);
    if (!shown) return std::nullopt;
    const AXRead parent = desktop().copyAttributeValue(*shown, "AXParent");
    if (parent.error != kAXErrorSuccess) return std::nullopt;
    return std::get<Element>(parent.value);
  };
  const std::optional<Element> two = rowOf("Row two");
  const std::optional<Element> three = rowOf("Row three");
  ASSERT_TRUE(two && three);
  EXPECT_EQ(text(*two, "AXRole"), "AXRow");

  // Selecting one row of a single-selection list leaves the other unselected.
  struct Case {
    std::string name;
    Element row;
    Element other;
    std::string line;  // what the application says
  };
  const Case cases[] = {
      {"row three", *three, *two, "selected Row three"},
      {"row two", *two, *three, "selected Row two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(desktop().setAttributeValue(c.row, "AXSelected", true), kAXErrorSuccess);
    EXPECT_TRUE(app().linesUntil(c.line));
    const AXRead row = desktop().copyAttributeValue(c.row, "AXSelected");
    ASSERT_EQ(row.error, kAXErrorSuccess);
    EXPECT_TRUE(std::get<bool>(row.value));
    const AXRead other = desktop().copyAttributeValue(c.other, "AXSelected");
    ASSERT_EQ(other.error, kAXErrorSuccess);
    EXPECT_FALSE(std::get<bool>(other.value));
  }
  // A widget whose parent keeps no selection cannot be selected.
  EXPECT_EQ(desktop().setAttributeValue(*byRole("AXButton", "Press Me"), "AXSelected", true),
            kAXErrorAttributeUnsupported);
  app().expectQuietUntil("focus entry", "focused entry");
}

TEST_F(X11InputTest, ObserversHearAMenuOpen) {
  std::vector<std::pair<std::string, std::uint64_t>> heard;
  AXObserverCreation created = desktop().createObserver(
      app().pid(), [&](const Element& element, const std::string& name) {
        heard.emplace_back(name, element.identity());
      });
  ASSERT_EQ(created.error, kAXErrorSuccess);
  const Element application = desktop().applicationElement(app().pid());
  ASSERT_EQ(created.observer->addNotification(application, "AXMenuOpened"), kAXErrorSuccess);
  // A menu bar's item that holds a menu is itself a menu to the toolkit.
  const std::optional<Element> file = find(application, [&](const Element& element) {
    const std::string role = text(element, "AXRole");
    return (role == "AXMenu" || role == "AXMenuItem") && text(element, "AXTitle") == "File";
  });
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(desktop().performAction(*file, "AXPress"), kAXErrorSuccess);
  ASSERT_TRUE(awaitPumped([&] { return !heard.empty(); }, 50'000'000))
      << "no menu opening was heard";
  // The menu that opened is the one pressed.
  EXPECT_EQ(heard.front(), (std::pair<std::string, std::uint64_t>{"AXMenuOpened", file->identity()}));
  app().tell("close menu");
  ASSERT_TRUE(app().linesUntil("closed menu"));
  app().expectQuietUntil("focus entry", "focused entry");
}

// zenity is an application no one on the project wrote: its buttons are found and pressed
// like the test application's, and its exit status says which one it heard.
TEST_F(X11InputTest, AQuestionFromZenityIsAnsweredByPressingItsButtons) {
  struct Case {
    std::string button;
    int status;
  };
  for (const Case& c : {Case{"Yes", 0}, Case{"No", 1}}) {
    SCOPED_TRACE(c.button);
    std::optional<SpawnedProcess> zenity =
        startProgram({"/usr/bin/zenity", "--question", "--text=Orvanel asks"});
    ASSERT_TRUE(zenity.has_value());
    const std::optional<Element> button = awaitElement(
        "zenity's button \"" + c.button + "\"",
        [&](const Element& element) {
          return text(element, "AXRole") == "AXButton" && text(element, "AXTitle") == c.button;
        },
        zenity->pid());
    ASSERT_TRUE(button.has_value());
    ASSERT_EQ(desktop().performAction(*button, "AXPress"), kAXErrorSuccess);
    std::optional<ProcessExit> exit;
    ASSERT_TRUE(awaitPumped([&] { return (exit = zenity->tryReap()).has_value(); }))
        << "zenity did not end after its button was pressed";
    EXPECT_FALSE(exit->signaled);
    EXPECT_EQ(exit->code, c.status);
  }
}

// Last of the suite: it stops the application for a while.
TEST_F(X11DesktopTest, APlainSessionHasItsAccessibilitySwitchedOnForItsLifeOnly) {
  auto status = [](const std::string& method, const std::string& value) {
    std::string command = "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                          "--method org.freedesktop.DBus.Properties." + method +
                          " org.a11y.Status IsEnabled " + value + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char chunk[256];
      while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
      pclose(pipe);
    }
    return output;
  };
  // Whatever switched it on before this test has been told already.
  desktop().takeAccessibilityEnabledNow();
  status("Set", "'<false>'");
  ASSERT_NE(status("Get", "").find("false"), std::string::npos);
  EXPECT_TRUE(desktop().accessibilityTrusted());
  EXPECT_NE(status("Get", "").find("true"), std::string::npos);
  EXPECT_EQ(desktop().accessibilityAdvice(), "");
  // Said once: a later check finds it on and switches nothing.
  EXPECT_TRUE(desktop().takeAccessibilityEnabledNow());
  EXPECT_TRUE(desktop().accessibilityTrusted());
  EXPECT_FALSE(desktop().takeAccessibilityEnabledNow());
}

TEST_F(X11DesktopTest, AnApplicationThatHangsAnswersCannotCompleteWithoutStallingTheRest) {
  const Element entry = *byRole("AXTextField", "Name");
  // What the search above read ahead is not used past a pump: the reads below ask the bus.
  desktop().pump(0);
  ASSERT_EQ(kill(app().pid(), SIGSTOP), 0);
  const AXError first = desktop().copyAttributeValue(entry, "AXValue").error;
  // Asked again at once, it is not asked on the bus again.
  const AXError second = desktop().copyAttributeValue(entry, "AXSelectedText").error;
  // The window list does not depend on the application.
  const bool listed = desktop().windowList().has_value();
  ASSERT_EQ(kill(app().pid(), SIGCONT), 0);
  EXPECT_EQ(first, kAXErrorCannotComplete);
  EXPECT_EQ(second, kAXErrorCannotComplete);
  EXPECT_TRUE(listed);
  app().expectQuietUntil("focus entry", "focused entry");
}

// An application keeps the name it gave while its bus does not answer, rather than its
// window class, which is spelled another way.
TEST_F(X11DesktopTest, AnApplicationThatHangsKeepsItsName) {
  const std::optional<RunningApplication> answering = desktop().applicationForPid(app().pid());
  ASSERT_TRUE(answering && answering->name);
  desktop().pump(0);
  ASSERT_EQ(kill(app().pid(), SIGSTOP), 0);
  const std::optional<RunningApplication> hung = desktop().applicationForPid(app().pid());
  const std::optional<RunningApplication> front = desktop().frontmostApplication();
  ASSERT_EQ(kill(app().pid(), SIGCONT), 0);
  ASSERT_TRUE(hung);
  EXPECT_EQ(hung->name, answering->name);
  if (front && front->pid == app().pid()) {
    EXPECT_EQ(front->name, answering->name);
  }
}

// Run with --no-accessibility-bus: the window list, displays and capture still answer,
// every accessibility call answers that accessibility is off.
TEST(X11DesktopWithoutAccessibilityBus, WindowsAndCaptureStillWork) {
  if (!inX11Session() || !withoutSessionBus()) GTEST_SKIP() << "runs in a session without a bus";
  Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(
        std::getenv("DISPLAY"), currentEnvironment(), engineDesktopOptions(currentEnvironment()));
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  EXPECT_FALSE(desktop.accessibilityTrusted());
  EXPECT_EQ(desktop.accessibilityAdvice(),
            "the accessibility bus is not available; run the desktop session with at-spi2-core's "
            "bus launcher (org.a11y.Bus) on its session bus");
  EXPECT_TRUE(desktop.screenCaptureAllowed());
  EXPECT_TRUE(desktop.windowList().has_value());
  EXPECT_TRUE(desktop.mainDisplayBounds().has_value());
  const std::optional<RgbaImage> picture = desktop.captureScreen(Rect{0, 0, 4, 4});
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->pixels.size(), 64u);
  EXPECT_EQ(desktop.copyAttributeValue(desktop.applicationElement(1), "AXRole").error,
            kAXErrorAPIDisabled);
  EXPECT_EQ(desktop.createObserver(1, [](const Element&, const std::string&) {}).error,
            kAXErrorAPIDisabled);
}

}  // namespace
}  // namespace orvanel::platform::x11
