// The real desktop backend against a GTK application in a session of its own
// (tests/x11_session/run_in_session.sh starts Xvfb, openbox and the session bus).
#include "platform/desktop/x11/x11_desktop.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/spawned_process.h"
#include "base/unique_fd.h"

namespace orvanel::platform::x11 {
namespace {

constexpr int kPatienceMs = 30'000;  // a bound for a broken session, never a wait for work

bool inSession() { return std::getenv("ORVANEL_X11_SESSION") != nullptr; }
bool withoutBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr; }

// The test application, started with pipes on its standard streams.
class TestApplication {
 public:
  static std::unique_ptr<TestApplication> start() {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return nullptr;
    auto app = std::unique_ptr<TestApplication>(new TestApplication);
    app->input_ = UniqueFd(toChild[1]);
    app->output_ = UniqueFd(fromChild[0]);
    SpawnSpec spec;
    spec.program = "/usr/bin/python3";
    spec.arguments = {std::string(std::getenv("ORVANEL_SOURCE_DIR")) + "/tests/peers/gtk_test_app.py"};
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR", "PATH",
                             "GSETTINGS_BACKEND"}) {
      if (const char* value = std::getenv(name)) spec.environment[name] = value;
    }
    spec.standardInput = toChild[0];
    spec.standardOutput = fromChild[1];
    Result<SpawnedProcess> process = SpawnedProcess::spawn(spec);
    close(toChild[0]);
    close(fromChild[1]);
    if (!process.ok()) return nullptr;
    app->process_.emplace(std::move(process).value());
    return app;
  }

  ~TestApplication() {
    input_ = UniqueFd();
    if (process_ && process_->running()) {
      process_->signal(SIGTERM);
      process_->reap();
    }
  }

  pid_t pid() const { return process_->pid(); }

  // The next line the application prints, or nothing when it printed none in time.
  std::optional<std::string> line() {
    while (true) {
      const std::size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string next = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return next;
      }
      pollfd ready{output_.get(), POLLIN, 0};
      if (poll(&ready, 1, kPatienceMs) <= 0) return std::nullopt;
      char chunk[512];
      const ssize_t got = read(output_.get(), chunk, sizeof(chunk));
      if (got <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Every line up to and including the one that equals `wanted`; nothing when it never came.
  std::optional<std::vector<std::string>> linesUntil(const std::string& wanted) {
    std::vector<std::string> seen;
    while (std::optional<std::string> next = line()) {
      seen.push_back(*next);
      if (*next == wanted) return seen;
    }
    return std::nullopt;
  }

  void tell(const std::string& command) {
    const std::string text = command + "\n";
    ASSERT_EQ(write(input_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Whether the application has nothing more to say right now: a marker command comes back
  // as the very next line.
  void expectQuietUntil(const std::string& command, const std::string& answer) {
    tell(command);
    EXPECT_EQ(line(), answer);
  }

 private:
  TestApplication() = default;
  UniqueFd input_;
  UniqueFd output_;
  std::optional<SpawnedProcess> process_;
  std::string buffered_;
};

class X11DesktopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!inSession() || withoutBus()) return;
    // A home of this test's own for the application, removed with the suite.
    char pattern[] = "/tmp/x11-desktop-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    home_ = new std::string(made);
    setenv("HOME", home_->c_str(), 1);
    app_ = TestApplication::start().release();
    ASSERT_NE(app_, nullptr);
    ASSERT_EQ(app_->line(), "pid " + std::to_string(app_->pid()));
    ASSERT_TRUE(app_->linesUntil("ready"));
    Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(std::getenv("DISPLAY"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    desktop_ = opened.value().release();
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
    delete app_;
    app_ = nullptr;
    if (home_ != nullptr) {
      std::error_code ignored;
      std::filesystem::remove_all(*home_, ignored);
      delete home_;
      home_ = nullptr;
    }
  }
  void SetUp() override {
    if (!inSession() || withoutBus()) GTEST_SKIP() << "runs inside tests/x11_session with a bus";
    ASSERT_NE(desktop_, nullptr);
  }

  X11Desktop& desktop() { return *desktop_; }
  TestApplication& app() { return *app_; }

  std::string text(const Element& element, std::string_view attribute) {
    const AXRead read = desktop().copyAttributeValue(element, attribute);
    const auto* value = std::get_if<std::string>(&read.value);
    return value != nullptr ? *value : "";
  }

  std::optional<Rect> frame(const Element& element) {
    const AXRead position = desktop().copyAttributeValue(element, "AXPosition");
    const AXRead size = desktop().copyAttributeValue(element, "AXSize");
    const auto* point = std::get_if<Point>(&position.value);
    const auto* extent = std::get_if<Size>(&size.value);
    if (point == nullptr || extent == nullptr) return std::nullopt;
    return Rect{point->x, point->y, extent->width, extent->height};
  }

  // The first element below `root` (depth first) for which `match` holds.
  std::optional<Element> find(const Element& root, const std::function<bool(const Element&)>& match,
                              int depth = 0) {
    if (match(root)) return root;
    if (depth > 40) return std::nullopt;
    const AXRead children = desktop().copyAttributeValue(root, "AXChildren");
    if (const auto* list = std::get_if<std::vector<Element>>(&children.value)) {
      for (const Element& child : *list) {
        if (std::optional<Element> found = find(child, match, depth + 1)) return found;
      }
    }
    return std::nullopt;
  }

  std::optional<Element> byRole(std::string_view role, std::string_view title = {}) {
    return find(desktop().applicationElement(app().pid()), [&](const Element& element) {
      return text(element, "AXRole") == role && (title.empty() || text(element, "AXTitle") == title);
    });
  }

  static X11Desktop* desktop_;
  static TestApplication* app_;
  static std::string* home_;
};

X11Desktop* X11DesktopTest::desktop_ = nullptr;
std::string* X11DesktopTest::home_ = nullptr;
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

  // The focused widget after start-up is the entry; the system-wide element names the app.
  const AXRead focused = desktop().copyAttributeValue(application, "AXFocusedUIElement");
  ASSERT_EQ(focused.error, kAXErrorSuccess);
  EXPECT_EQ(text(std::get<Element>(focused.value), "AXRole"), "AXTextField");
  const AXRead focusedApp =
      desktop().copyAttributeValue(desktop().systemWideElement(), "AXFocusedApplication");
  ASSERT_EQ(focusedApp.error, kAXErrorSuccess);
  EXPECT_EQ(std::get<Element>(focusedApp.value).identity(), application.identity());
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
  EXPECT_EQ(std::get<std::int64_t>(desktop().copyAttributeValue(check, "AXValue").value), 1);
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
  for (int turn = 0; turn < 600 && heard.empty(); ++turn) desktop().pump(50'000'000);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), (std::pair<std::string, std::string>{"AXFocusedUIElementChanged", "Press Me"}));

  EXPECT_EQ(desktop().createObserver(999999, [](const Element&, const std::string&) {}).error,
            kAXErrorInvalidUIElement);
}

// Last of the suite: it stops the application for a while.
TEST_F(X11DesktopTest, AnApplicationThatHangsAnswersCannotCompleteWithoutStallingTheRest) {
  const Element entry = *byRole("AXTextField", "Name");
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

// Run with --no-accessibility-bus: the window list, displays and capture still answer,
// every accessibility call answers that accessibility is off.
TEST(X11DesktopWithoutAccessibilityBus, WindowsAndCaptureStillWork) {
  if (!inSession() || !withoutBus()) GTEST_SKIP() << "runs in a session without a bus";
  Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(std::getenv("DISPLAY"));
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
