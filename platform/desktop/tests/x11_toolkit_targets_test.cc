// What the real desktop backend makes of the widgets of different toolkits: a GTK form, a
// Chromium page and a WebKitGTK page (drawn by a web process of its own), side by side in a
// session of their own (tests/x11_session): each element's role, label, actions, frame,
// whether a person can see it, and what acting on it does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "base/spawned_process.h"
#include "base/unicode_text.h"
#include "platform/desktop/tests/piped_peer.h"
#include "platform/desktop/tests/x11_session_suite.h"
#include "platform/desktop/x11/x11_desktop.h"

namespace orvanel::platform::x11 {
namespace {

// The page Chromium shows: a button, a check box, a link and a labelled text field that
// each leave a trace in the page, a field that may only be read, a button placed off every
// screen, a dialog of the page, a named group of controls and a closed drop-down.
constexpr const char* kPage = R"(<!doctype html><html><head><title>Toolkit Page</title></head><body>
<button onclick="document.getElementById('out').textContent='sent'">Send Now</button>
<label><input type="checkbox"> Subscribe</label>
<a href="#" onclick="document.getElementById('out').textContent='jumped'; return false">Read More</a>
<label for="city">Your city</label> <input id="city" type="text"
  oninput="document.getElementById('out').textContent='city [' + this.value + ']'">
<label for="order">Order number</label> <input id="order" type="text" value="A-1001" readonly>
<button style="position:absolute; left:-10000px">Offscreen</button>
<div role="dialog" aria-label="Cookie Notice"><button>Accept</button></div>
<div role="group" aria-label="Shipping"><button>Standard</button><button>Express</button></div>
<label for="day">Delivery day</label> <select id="day"><option>Monday</option><option>Tuesday</option></select>
<p id="out">idle</p>
</body></html>)";

class X11ToolkitTargets : public X11SessionSuite<X11ToolkitTargets, 60> {
 protected:
  static void SetUpTestSuite() {
    if (!startHome("/tmp/x11-toolkit-targets-XXXXXX")) return;
    const std::vector<std::string>& inherited = sessionApplicationVariables();
    form_ = desktop_testing::PipedPeer::start("gtk_form_app.py", inherited).release();
    ASSERT_NE(form_, nullptr);
    ASSERT_EQ(form_->line(kSessionPatienceMs), "pid " + std::to_string(form_->pid()))
        << "the GTK form never started";
    ASSERT_EQ(form_->line(kSessionPatienceMs), "ready") << "the GTK form never showed its window";
    webkit_ = desktop_testing::PipedPeer::start("webkit_page_app.py", inherited).release();
    ASSERT_NE(webkit_, nullptr);
    ASSERT_EQ(webkit_->line(kSessionPatienceMs), "pid " + std::to_string(webkit_->pid()))
        << "the WebKitGTK page never started";
    ASSERT_EQ(webkit_->line(kSessionPatienceMs), "ready") << "the WebKitGTK page never loaded";

    const std::string page = *home_ + "/page.html";
    std::ofstream(page) << kPage;
    Result<SpawnedProcess> browser = startChromiumOn(*home_, page);
    ASSERT_TRUE(browser.ok()) << browser.error();
    browser_ = new SpawnedProcess(std::move(browser).value());

    openDesktop(currentEnvironment());
  }

  static void TearDownTestSuite() {
    closeDesktop();
    endChromium(browser_);
    delete form_;
    form_ = nullptr;
    delete webkit_;
    webkit_ = nullptr;
    removeHome();
  }

  std::optional<Element> byRoleAndTitle(ProcessId pid, std::string_view role, std::string_view title) {
    return find(desktop().applicationElement(pid), [&](const Element& element) {
      return text(element, "AXRole") == role && text(element, "AXTitle") == title;
    });
  }

  // The element once the application shows it (a page is read some time after the browser
  // has started); nothing after kElementPatienceMs.
  std::optional<Element> awaitElement(ProcessId pid, std::string_view role, std::string_view title) {
    std::optional<Element> found;
    within(kElementPatienceMs, [&] { return (found = byRoleAndTitle(pid, role, title)).has_value(); },
           [&] { desktop().pump(100'000'000); });
    return found;
  }

  // Calls `visit` for `root` and every element below it, reading children whole
  // (AXChildren) or, with `paged`, as target collection reads them: their count, then a page.
  void eachBelow(const Element& root, bool paged, const std::function<void(const Element&)>& visit,
                 int depth = 0) {
    visit(root);
    if (depth > 60) return;
    AXRead children;
    if (!paged) {
      children = desktop().copyAttributeValue(root, "AXChildren");
    } else if (const AXCount count = desktop().attributeValueCount(root, "AXChildren");
               count.error == kAXErrorSuccess && count.count > 0) {
      children = desktop().copyAttributeValues(root, "AXChildren", 0, count.count);
    }
    if (const auto* list = std::get_if<std::vector<Element>>(&children.value)) {
      for (const Element& child : *list) eachBelow(child, paged, visit, depth + 1);
    }
  }

  bool hiddenNow(const Element& element) {
    const AXRead hidden = desktop().copyAttributeValue(element, "AXHidden");
    return std::holds_alternative<bool>(hidden.value) && std::get<bool>(hidden.value);
  }

  // Expects the window and every element inside it hidden, however a walk reads them.
  void expectAllInsideHidden(const Element& window) {
    for (const bool paged : {true, false}) {
      SCOPED_TRACE(paged ? "read page by page" : "read whole");
      desktop().pump(0);  // what the last walk learnt is forgotten
      std::size_t inside = 0;
      eachBelow(window, paged, [&](const Element& each) {
        EXPECT_TRUE(hiddenNow(each)) << text(each, "AXRole") << " " << text(each, "AXTitle");
        ++inside;
      });
      EXPECT_GT(inside, 1u);
    }
  }

  // Whether the peer says `wanted` within kElementPatienceMs, whatever else it says first.
  static bool saysAtLast(desktop_testing::PipedPeer& peer, const std::string& wanted) {
    return peer.lineUntil(wanted, kElementPatienceMs);
  }

  // Whether `holds` comes true within kElementPatienceMs while the desktop is left alone
  // between the checks.
  static bool awaitUnpumped(const std::function<bool()>& holds) {
    return within(kElementPatienceMs, holds, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  }

  // Whether `holds` comes true within kElementPatienceMs while the desktop is pumped.
  bool awaitTrue(const std::function<bool()>& holds) {
    return within(kElementPatienceMs, holds, [&] { desktop().pump(20'000'000); });
  }

  static desktop_testing::PipedPeer* form_;
  static desktop_testing::PipedPeer* webkit_;
  static SpawnedProcess* browser_;
};

desktop_testing::PipedPeer* X11ToolkitTargets::form_ = nullptr;
desktop_testing::PipedPeer* X11ToolkitTargets::webkit_ = nullptr;
SpawnedProcess* X11ToolkitTargets::browser_ = nullptr;

TEST_F(X11ToolkitTargets, EachToolkitsControlsReadAndActAsAPersonSeesThem) {
  enum class Toolkit { kGtk, kChromium, kWebKit };
  enum class Effect {
    kNone,
    kFormClicked,
    kPageSays,
    kChecked,
    kWritten,
    kNotEditable,    // writing the outcome is refused, the value stays
    kNotTypable,     // likewise, for a text that would move the focus
    kWebKitSays,
    kFocusKept,
    kAllInsideHidden,
    kMinimizedThenShown,
    kMainWindowBehind
  };
  struct Row {
    const char* name;
    Toolkit toolkit;
    const char* role;
    const char* title;
    bool hidden;
    bool presses;         // advertises AXPress
    Effect effect;
    const char* outcome;  // the text the effect leaves
    const char* value = nullptr;  // the AXValue text a person reads, where it is checked
    // The first Chromium release whose behaviour the row reads; older ones skip it.
    int fromChromium = 0;
  };
  const Row rows[] = {
      {"GTK entry titled by its label", Toolkit::kGtk, "AXTextField", "Your name, please:", false,
       true, Effect::kWritten, "Ada"},
      {"GTK check box never shown", Toolkit::kGtk, "AXCheckBox", "Hidden Choice", true, true,
       Effect::kNone, ""},
      {"GTK button", Toolkit::kGtk, "AXButton", "Form Button", false, true, Effect::kFormClicked,
       "clicked"},
      {"GTK window", Toolkit::kGtk, "AXWindow", "Orvanel Form Window", false, false, Effect::kNone,
       ""},
      // Minimized, the toolkit keeps the window and its controls shown.
      {"GTK window minimized, then shown again", Toolkit::kGtk, "AXWindow", "Orvanel Form Window",
       false, false, Effect::kMinimizedThenShown, ""},
      // Window placement by application works on the application's main window.
      {"GTK window stays its application's main window behind another", Toolkit::kGtk,
       "AXWindow", "Orvanel Form Window", false, false, Effect::kMainWindowBehind, ""},
      {"Chromium window", Toolkit::kChromium, "AXWindow", "Toolkit Page - Chromium", false, false,
       Effect::kNone, ""},
      // Chromium's omnibox popups: shown, visible and in place by their states and extents,
      // and their groups offer presses, but X never mapped them. Releases before 156 (150 is
      // Debian 12's without its security updates) make the popup only while it is open, so
      // they have no such window.
      {"Chromium window X never showed", Toolkit::kChromium, "AXWindow", "", true, false,
       Effect::kAllInsideHidden, "", nullptr, 156},
      {"Chromium button", Toolkit::kChromium, "AXButton", "Send Now", false, true,
       Effect::kPageSays, "sent"},
      {"Chromium check box", Toolkit::kChromium, "AXCheckBox", "Subscribe", false, true,
       Effect::kChecked, ""},
      {"Chromium link", Toolkit::kChromium, "AXLink", "Read More", false, true, Effect::kPageSays,
       "jumped"},
      {"Chromium text field", Toolkit::kChromium, "AXTextField", "Your city", false, true,
       Effect::kNone, ""},
      // Its page offers no editable text to accessibility: the value is typed in.
      {"Chromium text field written", Toolkit::kChromium, "AXTextField", "Your city", false, true,
       Effect::kWritten, "Bordeaux"},
      {"Chromium text field written over, outside the layout", Toolkit::kChromium, "AXTextField",
       "Your city", false, true, Effect::kWritten, "Z\u00fcrich \u2013 \u6771\u4eac \u2713"},
      {"Chromium text field emptied", Toolkit::kChromium, "AXTextField", "Your city", false, true,
       Effect::kWritten, ""},
      {"Chromium text field refuses a tab, which would move the focus", Toolkit::kChromium,
       "AXTextField", "Your city", false, true, Effect::kNotTypable, "Lyon\tParis", ""},
      {"Chromium field that may only be read", Toolkit::kChromium, "AXTextField", "Order number",
       false, true, Effect::kNotEditable, "B-2002", "A-1001"},
      {"Chromium button off every screen", Toolkit::kChromium, "AXButton", "Offscreen", true,
       true, Effect::kNone, ""},
      {"a page's dialog is part of its window", Toolkit::kChromium, "AXGroup", "Cookie Notice",
       false, false, Effect::kNone, ""},
      // Its toolkit's text is one U+FFFC for each child, which no person reads.
      {"a page's group of controls has no text of its own", Toolkit::kChromium, "AXGroup",
       "Shipping", false, false, Effect::kNone, "", ""},
      // Its list is there to be read, and Chromium says the chosen option is shown, but a
      // person sees the choice only on the closed drop-down itself.
      {"the chosen option of a closed drop-down", Toolkit::kChromium, "AXMenuItem", "Monday",
       true, true, Effect::kNone, ""},
      {"another option of a closed drop-down", Toolkit::kChromium, "AXMenuItem", "Tuesday", true,
       true, Effect::kNone, ""},
      {"WebKitGTK button", Toolkit::kWebKit, "AXButton", "Continue", false, true,
       Effect::kWebKitSays, "pressed Continue"},
      {"WebKitGTK button beside it", Toolkit::kWebKit, "AXButton", "Skip", false, true,
       Effect::kWebKitSays, "pressed Skip"},
      {"WebKitGTK text field", Toolkit::kWebKit, "AXTextField", "Your email", false, true,
       Effect::kNone, ""},
      {"WebKitGTK text field written", Toolkit::kWebKit, "AXTextField", "Your email", false, true,
       Effect::kWritten, "gr\u00fc\u00dfe@example.org"},
      // Once its window was left and activated again, the web view itself announced the
      // focus, which is the one state libatspi then keeps for it.
      {"WebKitGTK text field focused again with its window", Toolkit::kWebKit, "AXTextField",
       "Your email", false, true, Effect::kFocusKept, ""},
  };
  const auto browserPid = static_cast<ProcessId>(browser_->pid());
  const auto formPid = static_cast<ProcessId>(form_->pid());
  const auto webkitPid = static_cast<ProcessId>(webkit_->pid());
  ASSERT_TRUE(awaitElement(browserPid, "AXButton", "Send Now"))
      << "Chromium's page never showed its button \"Send Now\"";
  const int chromium = installedChromiumMajor();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.toolkit == Toolkit::kChromium && chromium < row.fromChromium) {
      std::cout << "not read on Chromium " << chromium << ": " << row.name << "\n";
      continue;
    }
    const ProcessId pid = row.toolkit == Toolkit::kGtk        ? formPid
                          : row.toolkit == Toolkit::kChromium ? browserPid
                                                              : webkitPid;
    const std::optional<Element> element = awaitElement(pid, row.role, row.title);
    ASSERT_TRUE(element.has_value()) << "no " << row.role << " \"" << row.title << "\" appeared";
    // An element of a process embedded in the application stands for the application.
    EXPECT_EQ(desktop().elementPid(*element).pid, pid);
    const AXRead hidden = desktop().copyAttributeValue(*element, "AXHidden");
    ASSERT_TRUE(std::holds_alternative<bool>(hidden.value));
    EXPECT_EQ(std::get<bool>(hidden.value), row.hidden);
    if (!row.hidden) {
      // Drawn where a person sees it: inside its window (a window is its own).
      const AXRead window = std::string_view(row.role) == "AXWindow"
                                ? AXRead{kAXErrorSuccess, *element}
                                : desktop().copyAttributeValue(*element, "AXWindow");
      ASSERT_TRUE(std::holds_alternative<Element>(window.value));
      const auto frame = [&](const Element& of) {
        const AXRead at = desktop().copyAttributeValue(of, "AXPosition");
        const AXRead size = desktop().copyAttributeValue(of, "AXSize");
        EXPECT_TRUE(std::holds_alternative<Point>(at.value) && std::holds_alternative<Size>(size.value));
        const Point p = std::holds_alternative<Point>(at.value) ? std::get<Point>(at.value) : Point{};
        const Size s = std::holds_alternative<Size>(size.value) ? std::get<Size>(size.value) : Size{};
        return Rect{p.x, p.y, s.width, s.height};
      };
      const Rect own = frame(*element);
      const Rect outer = frame(std::get<Element>(window.value));
      EXPECT_GT(own.width, 0);
      EXPECT_GT(own.height, 0);
      EXPECT_TRUE(own.x >= outer.x && own.y >= outer.y && own.x + own.width <= outer.x + outer.width &&
                  own.y + own.height <= outer.y + outer.height)
          << own.x << "," << own.y << " " << own.width << "x" << own.height << " in " << outer.x << ","
          << outer.y << " " << outer.width << "x" << outer.height;
    }
    if (row.value != nullptr) {
      EXPECT_EQ(text(*element, "AXValue"), row.value);
    }
    const std::vector<std::string> actions = desktop().actionNames(*element).names;
    EXPECT_EQ(std::find(actions.begin(), actions.end(), "AXPress") != actions.end(), row.presses);
    switch (row.effect) {
      case Effect::kNone:
        break;
      case Effect::kFormClicked:
        ASSERT_EQ(desktop().performAction(*element, "AXPress"), kAXErrorSuccess);
        EXPECT_EQ(form_->line(kElementPatienceMs), row.outcome) << "the GTK form never said it";
        break;
      case Effect::kWebKitSays:
        ASSERT_EQ(desktop().performAction(*element, "AXPress"), kAXErrorSuccess);
        EXPECT_EQ(webkit_->line(kElementPatienceMs), row.outcome) << "the WebKitGTK page never said it";
        break;
      case Effect::kPageSays:
        ASSERT_EQ(desktop().performAction(*element, "AXPress"), kAXErrorSuccess);
        EXPECT_TRUE(awaitTrue([&] {
          return byRoleAndTitle(browserPid, "AXStaticText", row.outcome).has_value();
        })) << "the page never showed \"" << row.outcome << "\"";
        break;
      case Effect::kChecked:
        ASSERT_EQ(desktop().performAction(*element, "AXPress"), kAXErrorSuccess);
        EXPECT_TRUE(awaitTrue([&] {
          const AXRead value = desktop().copyAttributeValue(*element, "AXValue");
          const auto* checked = std::get_if<std::int64_t>(&value.value);
          return checked != nullptr && *checked == 1;
        })) << "the check box never read checked";
        break;
      case Effect::kFocusKept: {
        std::vector<std::string> heard;
        const AXObserverCreation created = desktop().createObserver(
            pid, [&](const Element&, const std::string& name) { heard.push_back(name); });
        ASSERT_EQ(created.error, kAXErrorSuccess);
        ASSERT_EQ(created.observer->addNotification(desktop().applicationElement(pid),
                                                    "AXFocusedUIElementChanged"),
                  kAXErrorSuccess);
        ASSERT_EQ(desktop().setAttributeValue(*element, "AXFocused", true), kAXErrorSuccess);
        ASSERT_TRUE(desktop().activateApplication(formPid, {}));
        ASSERT_TRUE(awaitTrue([&] {
          const std::optional<RunningApplication> front = desktop().frontmostApplication();
          return front && front->pid == formPid;
        })) << "the GTK form never came to the front";
        heard.clear();
        ASSERT_TRUE(desktop().activateApplication(pid, {}));
        ASSERT_TRUE(awaitTrue([&] { return !heard.empty(); })) << "no focus change was announced";
        EXPECT_TRUE(awaitTrue([&] {
          const AXRead focused =
              desktop().copyAttributeValue(desktop().applicationElement(pid), "AXFocusedUIElement");
          const Element* found = std::get_if<Element>(&focused.value);
          return found != nullptr && found->identity() == element->identity();
        })) << "the field never read focused again";
        break;
      }
      case Effect::kAllInsideHidden:
        expectAllInsideHidden(*element);
        break;
      case Effect::kMinimizedThenShown: {
        ASSERT_TRUE(form_->tell("minimize"));
        ASSERT_TRUE(saysAtLast(*form_, "minimized")) << "the form never said it was minimized";
        ASSERT_TRUE(awaitTrue([&] { return hiddenNow(*element); })) << "the minimized window never read hidden";
        expectAllInsideHidden(*element);
        ASSERT_TRUE(form_->tell("restore"));
        ASSERT_TRUE(saysAtLast(*form_, "restored")) << "the form never said it was restored";
        // Back in sight for a backend that is not pumped between walks, as a service's is.
        const std::optional<Element> button = byRoleAndTitle(formPid, "AXButton", "Form Button");
        ASSERT_TRUE(button.has_value());
        EXPECT_TRUE(awaitUnpumped([&] { return !hiddenNow(*element) && !hiddenNow(*button); }))
            << "the restored window or its button never read shown";
        break;
      }
      case Effect::kMainWindowBehind: {
        ASSERT_TRUE(desktop().activateApplication(webkitPid, {}));
        ASSERT_TRUE(awaitTrue([&] {
          const std::optional<RunningApplication> front = desktop().frontmostApplication();
          return front && front->pid == webkitPid;
        })) << "the WebKitGTK page never came to the front";
        const Element application = desktop().applicationElement(pid);
        EXPECT_EQ(desktop().copyAttributeValue(application, "AXFocusedWindow").error,
                  kAXErrorNoValue);
        const AXRead main = desktop().copyAttributeValue(application, "AXMainWindow");
        const Element* window = std::get_if<Element>(&main.value);
        ASSERT_NE(window, nullptr) << main.error;
        EXPECT_EQ(window->identity(), element->identity());
        break;
      }
      case Effect::kWritten: {
        ASSERT_EQ(desktop().setAttributeValue(*element, "AXValue", std::string(row.outcome)),
                  kAXErrorSuccess);
        // Read back at once, as act verifies a value it set.
        EXPECT_EQ(text(*element, "AXValue"), row.outcome);
        if (row.toolkit == Toolkit::kChromium) {
          const std::string shown = std::string("city [") + row.outcome + "]";
          EXPECT_TRUE(awaitTrue([&] {
            return byRoleAndTitle(browserPid, "AXStaticText", shown).has_value();
          })) << "the page never showed " << shown;
          break;
        }
        // The toolkit may tell of an emptied or a partly typed field first.
        EXPECT_TRUE(saysAtLast(row.toolkit == Toolkit::kGtk ? *form_ : *webkit_,
                               std::string(row.toolkit == Toolkit::kGtk ? "entry " : "field ") +
                                   row.outcome))
            << "the application never said it holds " << row.outcome;
        break;
      }
      case Effect::kNotEditable:
      case Effect::kNotTypable:
        EXPECT_EQ(desktop().setAttributeValue(*element, "AXValue", std::string(row.outcome)),
                  row.effect == Effect::kNotEditable ? kAXErrorAttributeUnsupported
                                                     : kAXErrorIllegalArgument);
        EXPECT_EQ(text(*element, "AXValue"), row.value);
        break;
    }
  }
}

TEST_F(X11ToolkitTargets, ThePointAtAControlsCentreGivesThatControl) {
  struct Row {
    const char* name;
    ProcessId pid;
    const char* role;
    const char* title;
  };
  const Row rows[] = {
      {"GTK button", static_cast<ProcessId>(form_->pid()), "AXButton", "Form Button"},
      {"Chromium button", static_cast<ProcessId>(browser_->pid()), "AXButton", "Send Now"},
      // Drawn by the web process behind the web view's socket.
      {"WebKitGTK button", static_cast<ProcessId>(webkit_->pid()), "AXButton", "Continue"},
      {"WebKitGTK text field", static_cast<ProcessId>(webkit_->pid()), "AXTextField", "Your email"},
  };
  ASSERT_TRUE(awaitElement(rows[1].pid, "AXButton", "Send Now"))
      << "Chromium's page never showed its button \"Send Now\"";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<Element> element = byRoleAndTitle(row.pid, row.role, row.title);
    ASSERT_TRUE(element.has_value());
    const AXRead at = desktop().copyAttributeValue(*element, "AXPosition");
    const AXRead size = desktop().copyAttributeValue(*element, "AXSize");
    ASSERT_TRUE(std::holds_alternative<Point>(at.value) && std::holds_alternative<Size>(size.value));
    const Point centre{std::get<Point>(at.value).x + std::get<Size>(size.value).width / 2,
                       std::get<Point>(at.value).y + std::get<Size>(size.value).height / 2};
    const AXRead hit = desktop().copyElementAtPosition(desktop().applicationElement(row.pid), centre);
    ASSERT_EQ(hit.error, kAXErrorSuccess);
    ASSERT_TRUE(std::holds_alternative<Element>(hit.value));
    const Element& found = std::get<Element>(hit.value);
    // Chromium may answer with the text drawn inside the button once it has built it: a
    // part of the control is the control.
    std::optional<Element> control = found;
    for (int up = 0; up < 2 && control && control->identity() != element->identity(); ++up) {
      const AXRead parent = desktop().copyAttributeValue(*control, "AXParent");
      control = std::holds_alternative<Element>(parent.value)
                    ? std::optional<Element>(std::get<Element>(parent.value))
                    : std::nullopt;
    }
    EXPECT_TRUE(control && control->identity() == element->identity())
        << text(found, "AXRole") << " \"" << text(found, "AXTitle") << "\"";
    EXPECT_EQ(desktop().elementPid(found).pid, row.pid);
  }
}

TEST_F(X11ToolkitTargets, TypedTextArrivesWholeInEveryToolkit) {
  struct Field {
    const char* toolkit;
    ProcessId pid;
    const char* title;
  };
  const Field fields[] = {
      {"GTK", static_cast<ProcessId>(form_->pid()), "Your name, please:"},
      {"Chromium", static_cast<ProcessId>(browser_->pid()), "Your city"},
  };
  // Each begins with a character the test session's layout (US) does not have.
  const char* texts[] = {"\u00fc", "\u03a9mega", "Gr\u00fc\u00dfe", "\u00e9t\u00e9 \u2013 \u6771\u4eac \u2713"};
  ASSERT_TRUE(awaitElement(fields[1].pid, "AXTextField", fields[1].title))
      << "Chromium's page never showed its field \"Your city\"";
  for (const Field& field : fields) {
    const std::optional<Element> element = byRoleAndTitle(field.pid, "AXTextField", field.title);
    ASSERT_TRUE(element.has_value()) << field.toolkit;
    // Chromium's fields take the focus by their action, GTK's by the focus itself.
    ASSERT_EQ(field.pid == static_cast<ProcessId>(browser_->pid())
                  ? desktop().performAction(*element, "AXPress")
                  : desktop().setAttributeValue(*element, "AXFocused", true),
              kAXErrorSuccess)
        << field.toolkit;
    for (const char* wanted : texts) {
      SCOPED_TRACE(std::string(field.toolkit) + " " + wanted);
      // Emptied as a person would: select everything, then delete it.
      for (const auto& [code, flags] : {std::pair<KeyCode, EventFlags>{0, kEventFlagCommand},
                                        std::pair<KeyCode, EventFlags>{51, 0}}) {
        const std::optional<KeyEvent> down = desktop().createKeyEvent(true, code, flags, u"");
        const std::optional<KeyEvent> up = desktop().createKeyEvent(false, code, flags, u"");
        ASSERT_TRUE(down && up);
        desktop().postKeyEventToProcess(field.pid, *down);
        desktop().postKeyEventToProcess(field.pid, *up);
      }
      ASSERT_TRUE(awaitTrue([&] { return text(*element, "AXValue").empty(); }))
          << "the field was never emptied; it reads " << text(*element, "AXValue");
      for (std::string_view cluster : graphemeClusters(wanted)) {
        const std::u16string units = utf16Units(cluster);
        const std::optional<KeyEvent> down = desktop().createKeyEvent(true, 0, 0, units);
        const std::optional<KeyEvent> up = desktop().createKeyEvent(false, 0, 0, units);
        ASSERT_TRUE(down && up);
        desktop().postKeyEventToProcess(field.pid, *down);
        desktop().postKeyEventToProcess(field.pid, *up);
      }
      // The whole text, never a part of it that stays.
      EXPECT_TRUE(awaitTrue([&] { return text(*element, "AXValue") == wanted; }))
          << "the field reads " << text(*element, "AXValue");
    }
  }
}

TEST_F(X11ToolkitTargets, WorkspacesAreTheWindowManagersDesktopsAndAreSwitchedByIt) {
  const std::optional<Workspaces> before = desktop().workspaces();
  ASSERT_TRUE(before.has_value());
  // openbox keeps four desktops unless told otherwise.
  ASSERT_GE(before->names.size(), 2u);
  ASSERT_LT(before->current, before->names.size());
  EXPECT_FALSE(desktop().showWorkspace(before->names.size()));
  auto shown = [&](std::size_t index) {
    return within(
        kElementPatienceMs,
        [&] {
          const std::optional<Workspaces> now = desktop().workspaces();
          return now && now->current == index;
        },
        [&] { desktop().pump(20'000'000); });
  };
  const std::size_t other = before->current == 0 ? 1 : 0;
  ASSERT_TRUE(desktop().showWorkspace(other));
  EXPECT_TRUE(shown(other)) << "workspace " << other << " never became the current one";
  // Back where the applications' windows are.
  ASSERT_TRUE(desktop().showWorkspace(before->current));
  EXPECT_TRUE(shown(before->current)) << "workspace " << before->current << " never came back";
}

}  // namespace
}  // namespace orvanel::platform::x11
