/*
 * Drives a simulated desktop through accessibility-style calls and checks the answers, error
 * codes, event log and virtual clock. Most tests parse the same scene into a desktop of their own,
 * so an effect run in one does not reach another. Elements are looked up by their scene id and
 * then read, written or acted on; writes and actions can set off further effects listed in the
 * scene. Time moves only when a test sleeps on the desktop's clock or pumps it, which is what
 * fires the timeline.
 */
#include "platform/desktop/sim/sim_desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/desktop/sim/scene_loader.h"

namespace orvanel::platform::sim {
namespace {

SimDesktop desktopFrom(const std::string& scene) {
  Result<SceneModel> model = parseScene(scene, "/s.json");
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  return SimDesktop(std::move(model).value());
}

// The tests depend on details of this scene. The button "go" has a failure between two effects, so
// the first must show and the last must not. "list" claims 4 children but has 2. "twin" borrows
// the identity of "go". The inner timeline entry is due 50 ms after the outer one, at 100 + 50 =
// 150 ms.
const char* kScene = R"({
  "apps": [
    {"pid": 10, "name": "Notes", "bundle_id": "org.notes", "frontmost": true,
     "focused_window": "w", "focused_element": "field",
     "children": [
       {"id": "w", "role": "AXWindow", "title": "Main", "frame": {"x": 0, "y": 0, "width": 100, "height": 100},
        "children": [
          {"id": "field", "role": "AXTextField", "value": "old", "settable": ["AXValue"],
           "write_filters": {"AXValue": {"uppercase": true}},
           "on": {"set:AXValue": [{"set": {"element": "status", "attribute": "AXValue", "value": "saved"}}]}},
          {"id": "go", "role": "AXButton", "actions": ["AXPress"],
           "on": {"AXPress": [{"focus": "go"}, {"fail": -25204}, {"remove": "status"}]}},
          {"id": "twin", "role": "AXButton", "identity": "go"},
          {"id": "status", "role": "AXStaticText", "value": "idle", "errors": {"AXTitle": -25204}},
          {"id": "list", "role": "AXList", "child_count": 4,
           "children": [{"id": "r1", "role": "AXRow"}, {"id": "r2", "role": "AXRow"}]}]}]},
    {"pid": 20, "name": "Gone", "terminated": true},
    {"pid": 30, "name": "Mail"}],
  "timeline": [{"at_ms": 100, "effects": [{"frontmost": 30}, {"after_ms": 50, "effects": [{"remove": "w"}]}]}]
})";

// A failed read or a value of another type fails the test but still yields a default T, so the
// remaining checks run. T has to be one of the types the read's variant holds, or get_if does not
// compile.
template <typename T>
T valueOf(const AXRead& read) {
  EXPECT_EQ(read.error, kAXErrorSuccess);
  const T* value = std::get_if<T>(&read.value);
  EXPECT_NE(value, nullptr);
  return value != nullptr ? *value : T{};
}

TEST(SimDesktop, AnswersReadsWithTheAccessibilityErrorCodes) {
  SimDesktop desktop = desktopFrom(kScene);
  const Element field = desktop.elementForId("field");
  const Element status = desktop.elementForId("status");
  EXPECT_EQ(valueOf<std::string>(desktop.copyAttributeValue(field, "AXValue")), "old");
  // The scene gives neither element an AXFocused attribute: the answer follows from the app's
  // focused_element, which is "field".
  EXPECT_TRUE(valueOf<bool>(desktop.copyAttributeValue(field, "AXFocused")));
  EXPECT_FALSE(valueOf<bool>(desktop.copyAttributeValue(status, "AXFocused")));
  // The scene says nothing of AXEnabled, and an element counts as enabled then.
  EXPECT_TRUE(valueOf<bool>(desktop.copyAttributeValue(status, "AXEnabled")));
  // An attribute the scene leaves out reads as no value, while one listed under "errors" returns
  // its own code: -25204 is kAXErrorCannotComplete.
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXTitle").error, kAXErrorNoValue);
  EXPECT_EQ(desktop.copyAttributeValue(status, "AXTitle").error, kAXErrorCannotComplete);
  // "field" lists no actions and "status" has no settable attributes, so both calls are refused
  // with the code for their kind.
  EXPECT_EQ(desktop.performAction(field, "AXPress"), kAXErrorActionUnsupported);
  EXPECT_EQ(desktop.setAttributeValue(status, "AXValue", std::string("x")),
            kAXErrorAttributeUnsupported);
  // Process 20 is in the scene but terminated, and 99 is not there at all; both give an element
  // that can be held but not read.
  EXPECT_EQ(desktop.copyAttributeValue(desktop.applicationElement(20), "AXRole").error,
            kAXErrorInvalidUIElement);
  EXPECT_EQ(desktop.copyAttributeValue(desktop.applicationElement(99), "AXRole").error,
            kAXErrorInvalidUIElement);

  // The application element has no entry of its own among the children: its title is the app's
  // name, and its windows are found among its children.
  const Element app = desktop.applicationElement(10);
  EXPECT_EQ(valueOf<std::string>(desktop.copyAttributeValue(app, "AXRole")), "AXApplication");
  EXPECT_EQ(valueOf<std::string>(desktop.copyAttributeValue(app, "AXTitle")), "Notes");
  // Elements are compared by identity, since two lookups of one element need not give the same
  // reference.
  EXPECT_EQ(valueOf<Element>(desktop.copyAttributeValue(app, "AXFocusedWindow")).identity(),
            desktop.elementForId("w").identity());
  EXPECT_EQ(valueOf<std::vector<Element>>(desktop.copyAttributeValue(app, "AXWindows")).size(), 1u);
  EXPECT_EQ(valueOf<Element>(desktop.copyAttributeValue(field, "AXParent")).identity(),
            desktop.elementForId("w").identity());
  const Element system = desktop.systemWideElement();
  EXPECT_EQ(valueOf<Element>(desktop.copyAttributeValue(system, "AXFocusedApplication")).identity(),
            app.identity());
}

TEST(SimDesktop, SharedIdentityAndDisagreeingChildCount) {
  SimDesktop desktop = desktopFrom(kScene);
  EXPECT_EQ(desktop.elementForId("twin").identity(), desktop.elementForId("go").identity());
  // Same identity, different reference: a caller that tells elements apart by identity sees one
  // button, though the scene holds two.
  EXPECT_NE(desktop.elementForId("twin").reference(), desktop.elementForId("go").reference());
  const Element list = desktop.elementForId("list");
  // The count is the scene's claimed 4, while the copies below return the children that exist. A
  // range past the end is cut short: from 0 gives 2, from 1 gives 1.
  EXPECT_EQ(desktop.attributeValueCount(list, "AXChildren").count, 4);
  EXPECT_EQ(
      valueOf<std::vector<Element>>(desktop.copyAttributeValues(list, "AXChildren", 0, 10)).size(),
      2u);
  EXPECT_EQ(
      valueOf<std::vector<Element>>(desktop.copyAttributeValues(list, "AXChildren", 1, 10)).size(),
      1u);
  // "list" has no AXRows in the scene; the answer comes from its two children with the role AXRow.
  EXPECT_EQ(valueOf<std::vector<Element>>(desktop.copyAttributeValue(list, "AXRows")).size(), 2u);
}

TEST(SimDesktop, ActionRunsEffectsUpToAFailureAndIsLogged) {
  SimDesktop desktop = desktopFrom(kScene);
  // The code of the "fail" effect becomes the result of the action. The focus change before it is
  // not undone.
  EXPECT_EQ(desktop.performAction(desktop.elementForId("go"), "AXPress"), kAXErrorCannotComplete);
  const Element app = desktop.applicationElement(10);
  EXPECT_EQ(valueOf<Element>(desktop.copyAttributeValue(app, "AXFocusedUIElement")).identity(),
            desktop.elementForId("go").identity());
  // The effect after the failure did not happen.
  EXPECT_EQ(
      valueOf<std::string>(desktop.copyAttributeValue(desktop.elementForId("status"), "AXValue")),
      "idle");
  // Still one event after the reads above: reads are not logged, but an action that failed is.
  ASSERT_EQ(desktop.events().size(), 1u);
  // The whole object is compared, so an extra key would fail too. Numbering starts at 1, and at_ms
  // is 0 because the clock has not moved.
  EXPECT_EQ(desktop.events()[0], (Json{{"seq", 1},
                                       {"at_ms", 0},
                                       {"kind", "ax_action"},
                                       {"pid", 10},
                                       {"element", "go"},
                                       {"action", "AXPress"},
                                       {"result", -25204}}));
}

TEST(SimDesktop, WritesPassTheirFilterAndRunSetReactions) {
  SimDesktop desktop = desktopFrom(kScene);
  const Element field = desktop.elementForId("field");
  EXPECT_EQ(desktop.setAttributeValue(field, "AXValue", std::string("abc")), kAXErrorSuccess);
  // The filter changes what the element stores, whereas the log below keeps the value as the
  // caller passed it, "abc".
  EXPECT_EQ(valueOf<std::string>(desktop.copyAttributeValue(field, "AXValue")), "ABC");
  EXPECT_EQ(
      valueOf<std::string>(desktop.copyAttributeValue(desktop.elementForId("status"), "AXValue")),
      "saved");
  // The write to "status" made by the reaction is no call from outside, so it adds no event.
  ASSERT_EQ(desktop.events().size(), 1u);
  EXPECT_EQ(desktop.events()[0]["value"], "abc");
  EXPECT_EQ(desktop.events()[0]["kind"], "ax_set");
  EXPECT_EQ(desktop.events()[0]["attribute"], "AXValue");
}

TEST(SimDesktop, TimelineFiresAsTheVirtualClockPassesIt) {
  SimDesktop desktop = desktopFrom(kScene);
  EXPECT_EQ(desktop.clock().monotonicNow(), Duration(kSceneStartUptimeNs));
  EXPECT_EQ(desktop.frontmostApplication()->pid, 10);
  // Stops 1 ms short of the entry at 100 ms. The sleep only moves the virtual clock; the pump of
  // 1,000,000 ns below then reaches the entry exactly, and it fires at that moment rather than
  // after it.
  desktop.clock().sleepFor(std::chrono::milliseconds(99));
  EXPECT_EQ(desktop.frontmostApplication()->pid, 10);
  desktop.pump(1'000'000);
  EXPECT_EQ(desktop.frontmostApplication()->pid, 30);
  // Taken before the window is removed, so that the reads at the end ask about elements that were
  // valid once.
  const Element window = desktop.elementForId("w");
  const Element field = desktop.elementForId("field");
  // Now at 149 ms, and the window is still there; the next millisecond brings the nested entry
  // due.
  desktop.pump(49'000'000);
  EXPECT_EQ(desktop.copyAttributeValue(window, "AXRole").error, kAXErrorSuccess);
  desktop.pump(1'000'000);
  EXPECT_EQ(desktop.copyAttributeValue(window, "AXRole").error, kAXErrorInvalidUIElement);
  // "field" was not named by the effect: it goes because it lies inside the removed window.
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXRole").error, kAXErrorInvalidUIElement);
  // 99 + 1 + 49 + 1 = 150 ms since the scene began.
  EXPECT_EQ(desktop.clock().monotonicNow(), Duration(kSceneStartUptimeNs + 150'000'000));
}

TEST(SimDesktop, WorkspaceLeavesTerminatedApplicationsOutButKeepsTheirRecord) {
  SimDesktop desktop = desktopFrom(kScene);
  std::vector<ProcessId> pids;
  for (const RunningApplication& app : desktop.runningApplications()) pids.push_back(app.pid);
  EXPECT_EQ(pids, (std::vector<ProcessId>{10, 30}));
  ASSERT_TRUE(desktop.applicationForPid(20).has_value());
  EXPECT_TRUE(desktop.applicationForPid(20)->terminated);
}

TEST(SimDesktop, AnUntrustedProcessGetsNoAccessibility) {
  SimDesktop desktop = desktopFrom(R"({"permissions": {"accessibility": false},
      "apps": [{"pid": 1, "frontmost": true, "children": [{"id": "b", "actions": ["AXPress"]}]}]})");
  EXPECT_FALSE(desktop.accessibilityTrusted());
  // The two permissions are separate, and screen capture is allowed when the scene does not
  // mention it.
  EXPECT_TRUE(desktop.screenCaptureAllowed());
  EXPECT_EQ(desktop.frontmostApplication()->pid, 1);
  EXPECT_EQ(desktop.copyAttributeValue(desktop.applicationElement(1), "AXRole").error,
            kAXErrorAPIDisabled);
  // The button does offer AXPress, so the refusal comes from the missing permission and not from
  // the action.
  EXPECT_EQ(desktop.performAction(desktop.elementForId("b"), "AXPress"), kAXErrorAPIDisabled);
}

TEST(SimDesktop, EventLogFileGetsOneLinePerActingCall) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sim_desktop_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string logPath = (folder / "events.jsonl").string();
  Result<SceneModel> model = parseScene(kScene, "/s.json");
  ASSERT_TRUE(model.ok());
  auto desktop = SimDesktop::create(std::move(model).value(), logPath);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  (void)desktop.value()->copyAttributeValue(desktop.value()->elementForId("field"), "AXValue");
  (void)desktop.value()->setAttributeValue(desktop.value()->elementForId("field"), "AXValue",
                                           std::string("a/b"));
  // Read while the desktop is still alive: a line has to be in the file once its call returns, not
  // only when the desktop goes away.
  std::ifstream file(logPath);
  std::stringstream text;
  text << file.rdbuf();
  // Only the write has a line, not the read before it. The text is compared exactly, so the
  // alphabetical keys and the escaped slash are part of the format.
  EXPECT_EQ(
      text.str(),
      R"({"at_ms":0,"attribute":"AXValue","element":"field","kind":"ax_set","pid":10,"result":0,"seq":1,"value":"a\/b"})"
      "\n");
  // Only the owner may read and write the log, since it holds the values written to elements.
  EXPECT_EQ(std::filesystem::status(logPath).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Nobody reads from this pipe. A non-blocking open for writing fails at once with the error
  // expected below, where a blocking one would hang the test.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  Result<SceneModel> again = parseScene(kScene, "/s.json");
  ASSERT_TRUE(again.ok());
  auto onFifo = SimDesktop::create(std::move(again).value(), (folder / "fifo").string());
  ASSERT_FALSE(onFifo.ok());
  EXPECT_EQ(onFifo.error(),
            "ORVANEL_DESKTOP_LOG " + (folder / "fifo").string() + ": No such device or address");
  std::filesystem::remove_all(folder);
}

// What close() puts back: only the accessibility this desktop switched on itself, and
// nothing is switched on after it.
TEST(SimDesktop, CloseSwitchesOffOnlyTheAccessibilityItSwitchedOn) {
  struct Case {
    const char* name;
    const char* permissions;
    bool askedBeforeClose;
    bool trustedAfterClose;
  };
  const Case cases[] = {
      {"switched on by the desktop", R"({"accessibility": false, "accessibility_on_request": true})",
       true, false},
      {"on request, never asked", R"({"accessibility": false, "accessibility_on_request": true})",
       false, false},
      {"on from the start", R"({"accessibility": true})", true, true},
      {"off for good", R"({"accessibility": false})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop desktop = desktopFrom(std::string(R"({"permissions": )") + c.permissions + "}");
    // Asking is what switches accessibility on in a scene with accessibility_on_request, so the
    // result does not matter here.
    if (c.askedBeforeClose) (void)desktop.accessibilityTrusted();
    desktop.close();
    // In the "never asked" case this is the first request, and after close() it no longer switches
    // anything on.
    EXPECT_EQ(desktop.accessibilityTrusted(), c.trustedAfterClose);
    EXPECT_FALSE(desktop.takeAccessibilityEnabledNow());
    // A second close() must leave the state as the first one did.
    desktop.close();
    EXPECT_EQ(desktop.accessibilityTrusted(), c.trustedAfterClose);
  }
}

}  // namespace
}  // namespace orvanel::platform::sim
