// What a long-lived desktop backend (a service's) makes of controls whose states change
// without the toolkit announcing it: Chromium starts after the backend, is walked while it
// starts, and its controls that come into view later (a toolbar button once the page is
// loaded, a page button that a change of layout moves into the window) must then be seen
// as a person sees them, with their frames.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "base/spawned_process.h"
#include "platform/desktop/tests/x11_session_suite.h"
#include "platform/desktop/x11/x11_desktop.h"

namespace orvanel::platform::x11 {
namespace {

// A button far below the window's bottom, and a button that moves it into view by
// shrinking what stands above it; Chromium tells of neither change of the button's states.
constexpr const char* kPage = R"(<!doctype html><html><head><title>Late Page</title></head><body>
<button onclick="document.getElementById('spacer').style.height='10px'">Shrink</button>
<div id="spacer" style="height:5000px"></div>
<button>Below The Fold</button>
</body></html>)";

class X11UnannouncedStates : public X11SessionSuite<X11UnannouncedStates, 60> {
 protected:
  // The backend opens first, as a service that runs before the browser does.
  static void SetUpTestSuite() {
    if (!startHome("/tmp/x11-unannounced-states-XXXXXX")) return;
    openDesktop(currentEnvironment());
    const std::string page = *home_ + "/page.html";
    std::ofstream(page) << kPage;
    Result<SpawnedProcess> browser = startChromiumOn(*home_, page);
    ASSERT_TRUE(browser.ok()) << browser.error();
    browser_ = new SpawnedProcess(std::move(browser).value());
  }

  static void TearDownTestSuite() {
    closeDesktop();
    endChromium(browser_);
    removeHome();
  }

  ProcessId browserPid() const { return static_cast<ProcessId>(browser_->pid()); }

  // A walk of the browser's whole tree as target collection makes it, reading what decides
  // whether each element is a target; the first element with the role and title.
  std::optional<Element> walkFor(std::string_view role, std::string_view title) {
    std::optional<Element> found;
    find(desktop().applicationElement(browserPid()), [&](const Element& element) {
      desktop().copyAttributeValue(element, "AXHidden");
      desktop().copyAttributeValue(element, "AXEnabled");
      if (!found && text(element, "AXRole") == role && text(element, "AXTitle") == title)
        found = element;
      return false;
    });
    return found;
  }

  // The element's frame where it is drawn inside its window with a size; nothing otherwise.
  std::optional<Rect> frameInWindow(const Element& element) {
    const AXRead window = desktop().copyAttributeValue(element, "AXWindow");
    if (!std::holds_alternative<Element>(window.value)) return std::nullopt;
    const auto frame = [&](const Element& of) -> std::optional<Rect> {
      const AXRead at = desktop().copyAttributeValue(of, "AXPosition");
      const AXRead size = desktop().copyAttributeValue(of, "AXSize");
      if (!std::holds_alternative<Point>(at.value) || !std::holds_alternative<Size>(size.value))
        return std::nullopt;
      const Point p = std::get<Point>(at.value);
      const Size s = std::get<Size>(size.value);
      return Rect{p.x, p.y, s.width, s.height};
    };
    const std::optional<Rect> own = frame(element);
    const std::optional<Rect> outer = frame(std::get<Element>(window.value));
    if (!own || !outer || own->width <= 0 || own->height <= 0) return std::nullopt;
    if (own->x < outer->x || own->y < outer->y || own->x + own->width > outer->x + outer->width ||
        own->y + own->height > outer->y + outer->height) {
      return std::nullopt;
    }
    return own;
  }

  // Whether the element's own answer says a person cannot see it.
  bool saysHidden(const Element& element) {
    const AXRead hidden = desktop().copyAttributeValue(element, "AXHidden");
    return !std::holds_alternative<bool>(hidden.value) || std::get<bool>(hidden.value);
  }

  static SpawnedProcess* browser_;
};

SpawnedProcess* X11UnannouncedStates::browser_ = nullptr;

TEST_F(X11UnannouncedStates, ControlsShownAfterTheFirstWalkAreSeenWithTheirFrames) {
  // Walked over and over while the browser starts, as a service answers `targets`, until
  // the page is there.
  std::optional<Element> shrink;
  within(kElementPatienceMs, [&] { return (shrink = walkFor("AXButton", "Shrink")).has_value(); },
         [&] { desktop().pump(100'000'000); });
  ASSERT_TRUE(shrink.has_value()) << "Chromium's page never showed its button \"Shrink\"";
  const std::optional<Element> below = walkFor("AXButton", "Below The Fold");
  ASSERT_TRUE(below.has_value()) << "the page has no button \"Below The Fold\"";
  ASSERT_TRUE(saysHidden(*below)) << "the button starts below the window";
  ASSERT_EQ(desktop().performAction(*shrink, "AXPress"), kAXErrorSuccess);

  struct Row {
    const char* name;
    const char* title;
  };
  const Row rows[] = {
      {"a toolbar button once the page is loaded", "Bookmark this tab"},
      {"a page button that the layout moved into the window", "Below The Fold"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Its frame, read afresh by every walk, says where it is drawn; once it is inside the
    // window, the states read in the same walk must say it is shown.
    std::optional<Element> control;
    within(
        kElementPatienceMs,
        [&] {
          control = walkFor("AXButton", row.title);
          if (control && frameInWindow(*control)) return true;
          control.reset();
          return false;
        },
        [&] { desktop().pump(100'000'000); });
    ASSERT_TRUE(control.has_value()) << "the button \"" << row.title << "\" was never drawn inside its window";
    EXPECT_FALSE(saysHidden(*control)) << "its states still say it is not shown";
  }
}

}  // namespace
}  // namespace orvanel::platform::x11
