/*
 * Tests check the accessibility readers on small simulated desktops: child pages, ancestor chains,
 * typed attributes, the frontmost and running applications, and the conversion of values to
 * unsigned integers. Most of the tree tests share one scene whose elements misreport counts, fail
 * reads or name each other as parent, so the readers must end with a bounded answer. The
 * foreground tests then check how an application is described and how a change of the front
 * application is classified, using plain values without a desktop.
 */
#include "engine/desktop/ax_accessors.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "engine/desktop/tests/scene_fixture.h"
#include "engine/core/uint64_value.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

// "liar" claims four children but holds two, "mute" fails when its children are read, and loopA
// and loopB are each other's parent. loopA's AXPosition is an element where a point is expected,
// and loopB holds numbers for the typed reads.
const char* kTree = R"({"apps": [{"pid": 5, "name": "Finder", "frontmost": true, "children": [
  {"id": "five", "role": "AXGroup", "children": [
     {"id": "c1"}, {"id": "c2"}, {"id": "c3"}, {"id": "c4"}, {"id": "c5", "frame": {"x": 1, "y": 2, "width": 3, "height": 4}}]},
  {"id": "liar", "child_count": 4, "children": [{"id": "l1"}, {"id": "l2"}]},
  {"id": "mute", "errors": {"AXChildren": -25204}, "children": [{"id": "m1"}]},
  {"id": "top", "children": [{"id": "mid", "children": [{"id": "low", "children": [{"id": "leaf"}]}]}]},
  {"id": "loopA", "attributes": {"AXParent": {"element": "loopB"}, "AXPosition": {"element": "c1"}}},
  {"id": "loopB", "attributes": {"AXParent": {"element": "loopA"}, "checked": 1, "half": 0.5}}]}]})";

TEST(AXChildren, PagesAreBoundedAndCountWhatTheyLeaveOut) {
  auto desktop = simulatedDesktop(kTree);
  struct Case {
    const char* id;
    std::int64_t limit;
    std::size_t children;
    std::int64_t total;
    std::int64_t omitted;
  };
  // Omitted is the reported total less the children returned: 5 - 3 = 2 for "five", 4 - 2 = 2 for
  // "liar". A negative limit acts as 0 and still reports the total. An unreadable count gives the
  // same zeros as an element without children, so the page alone cannot tell them apart.
  const Case cases[] = {
      {"five", 3, 3, 5, 2},  {"five", 0, 0, 5, 5},  {"five", -1, 0, 5, 5},
      {"five", 10, 5, 5, 0}, {"liar", 10, 2, 4, 2},  // the count says 4, the read gives 2
      {"mute", 10, 0, 0, 0},                         // unreadable count
      {"c1", 10, 0, 0, 0},                           // no children
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " limit " + std::to_string(c.limit));
    const AXChildrenPage page = axChildren(*desktop, desktop->elementForId(c.id), c.limit);
    EXPECT_EQ(page.children.size(), c.children);
    EXPECT_EQ(page.totalCount, c.total);
    EXPECT_EQ(page.omittedCount(), c.omitted);
  }
  const AXChildrenPage first = axChildren(*desktop, desktop->elementForId("five"), 2);
  // Pages keep the children's order from the first one, so index 1 is c2.
  EXPECT_EQ(first.children[1].identity(), desktop->elementForId("c2").identity());
}

TEST(AXAncestors, StopsAtTheLimitTheTopAndALoop) {
  auto desktop = simulatedDesktop(kTree);
  // Elements are compared by identity, since separate reads return separate Element objects for
  // the same node.
  auto ids = [&](const std::vector<Element>& elements) {
    std::vector<std::uint64_t> identities;
    for (const Element& element : elements) identities.push_back(element.identity());
    return identities;
  };
  const Element leaf = desktop->elementForId("leaf");
  // The chain begins with the element itself, and the limit counts it: 1 gives only the leaf, 3
  // gives leaf, low and mid.
  EXPECT_TRUE(axAncestors(*desktop, leaf, 0).empty());
  EXPECT_EQ(ids(axAncestors(*desktop, leaf, 1)), ids({leaf}));
  EXPECT_EQ(ids(axAncestors(*desktop, leaf, 3)),
            ids({leaf, desktop->elementForId("low"), desktop->elementForId("mid")}));
  // leaf, low, mid, top, and the application element at the top.
  EXPECT_EQ(axAncestors(*desktop, leaf, 10).size(), 5u);
  // loopB's parent is loopA, which is already in the chain, so the walk ends at two although the
  // limit allows ten.
  EXPECT_EQ(ids(axAncestors(*desktop, desktop->elementForId("loopA"), 10)),
            ids({desktop->elementForId("loopA"), desktop->elementForId("loopB")}));
}

TEST(AXAccessors, TypedReadsGiveNothingForOtherTypes) {
  auto desktop = simulatedDesktop(kTree);
  const Element loopA = desktop->elementForId("loopA");
  const Element loopB = desktop->elementForId("loopB");
  EXPECT_FALSE(axFrame(*desktop, loopA).has_value());  // a position that is no point, no size
  EXPECT_EQ(axFrame(*desktop, desktop->elementForId("c5")),
            (Json{{"x", 1.0}, {"y", 2.0}, {"width", 3.0}, {"height", 4.0}}));
  // The number 1 reads as true, but 0.5 is no boolean, and a number is not turned into text.
  EXPECT_EQ(axBool(*desktop, loopB, "checked"), true);
  EXPECT_FALSE(axBool(*desktop, loopB, "half").has_value());
  EXPECT_FALSE(axString(*desktop, loopB, "checked").has_value());
  EXPECT_FALSE(axString(*desktop, loopB, "AXTitle").has_value());
  // The application element is the top of the tree, so it has no parent; this is what ends an
  // ancestor walk without a loop.
  EXPECT_FALSE(axParent(*desktop, desktop->applicationElement(5)).has_value());
  EXPECT_TRUE(axActions(*desktop, loopB).empty());
}

TEST(FreshApplications, FrontmostPrefersTheFocusedApplicationOfATrustedProcess) {
  struct Case {
    const char* scene;
    std::optional<ProcessId> expected;
  };
  const Case cases[] = {
      {R"({"apps": [{"pid": 1, "frontmost": true}, {"pid": 2}], "system_focused_pid": 2})", 2},
      // The focused application has no record: the workspace answers.
      {R"({"apps": [{"pid": 1, "frontmost": true}], "system_focused_pid": 77})", 1},
      // Untrusted: the workspace answers.
      {R"({"permissions": {"accessibility": false}, "apps": [{"pid": 1, "frontmost": true}, {"pid": 2}],
          "system_focused_pid": 2})",
       1},
      {R"({"apps": [{"pid": 1}]})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    auto desktop = simulatedDesktop(c.scene);
    const std::optional<RunningApplication> front = freshFrontmostApplication(*desktop);
    // Reducing the result to an optional pid lets "no application" be compared directly, as in the
    // last case, where nothing is frontmost.
    EXPECT_EQ(front ? std::optional<ProcessId>(front->pid) : std::nullopt, c.expected);
  }
}

TEST(FreshApplications, RunningListTurnsTheRunLoopOnce) {
  auto desktop =
      simulatedDesktop(R"({"apps": [{"pid": 1}, {"pid": 2, "terminated": true}, {"pid": 3}]})");
  const MonotonicTime start = desktop->clock().monotonicNow();
  const std::vector<RunningApplication> running = freshRunningApplications(*desktop);
  // The terminated pid 2 is dropped, leaving 1 and 3. ASSERT stops the test here on a wrong size,
  // before index 1 is read.
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[1].pid, 3);
  // The list is read after one run loop turn, which moves the virtual clock by exactly that
  // length; a second turn would fail this check.
  EXPECT_EQ(desktop->clock().monotonicNow() - start, Duration(kRunLoopTurnNs));
}

TEST(ForegroundIdentity, DescribesAnApplicationOrNone) {
  // Without an application the keys are still present with neutral values, so "available" is what
  // distinguishes this from a real one.
  EXPECT_EQ(foregroundIdentity(std::nullopt),
            (Json{{"available", false}, {"pid", 0}, {"name", ""}, {"bundle_id", ""}}));
  RunningApplication app;
  app.pid = 7;
  app.name = "Mail";
  // The missing bundle identifier becomes an empty string, not null.
  EXPECT_EQ(foregroundIdentity(app),
            (Json{{"available", true}, {"pid", 7}, {"name", "Mail"}, {"bundle_id", ""}}));
}

TEST(ForegroundClassification, TellsSideEffectsFromUnrelatedChanges) {
  struct Case {
    std::optional<ProcessId> beforePid;
    std::optional<std::string> beforeBundle;
    std::optional<ProcessId> afterPid;
    std::optional<std::string> afterBundle;
    ProcessId target;
    const char* expected;
  };
  // "unchanged" needs both pid and bundle to be equal, and a missing bundle differs from a present
  // one. The target is blamed only when it comes to the front from another pid or from none: 200
  // to 200 with a new bundle is unrelated, although 200 is the target.
  const Case cases[] = {
      {100, "a.b", 100, "a.b", 100, "unchanged"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 100, "unchanged"},
      {100, "a.b", 200, "c.d", 200, "target_focus_side_effect"},
      {std::nullopt, std::nullopt, 200, "c.d", 200, "target_focus_side_effect"},
      {100, "a.b", 200, "c.d", 300, "unrelated_foreground_change"},
      {100, "a.b", std::nullopt, std::nullopt, 100, "unrelated_foreground_change"},
      {200, "c.d", 200, "e.f", 200, "unrelated_foreground_change"},
      {100, std::nullopt, 100, "a.b", 100, "unrelated_foreground_change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(appScopedForegroundClassification(c.beforePid, c.beforeBundle, c.afterPid,
                                                c.afterBundle, c.target),
              c.expected);
  }
}

TEST(AccessibilityUint64Value, ReadsNumbersAndDecimalTextOnly) {
  struct Case {
    Json value;
    std::optional<std::uint64_t> expected;
  };
  // Text must be a whole decimal number, with no space or prefix; a minus sign passes only for
  // zero. Numbers lose their fraction, so 3.9 gives 3, and booleans count as 1 and 0. Values
  // outside the range give nothing instead of saturating, unlike wholeNumberOption, which also
  // refuses fractions, text and booleans.
  const Case cases[] = {
      {"42", 42},
      {"+42", 42},
      {42, 42},
      {"-0", 0},
      {"", std::nullopt},
      {"42 ", std::nullopt},
      {"-1", std::nullopt},
      {"0x2a", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"18446744073709551615", 18446744073709551615u},
      {3.9, 3},
      {true, 1},
      {false, 0},
      {-1, std::nullopt},
      {-2.5, std::nullopt},
      {1e20, std::nullopt},
      {Json::array(), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(writeJson(c.value).value());
    EXPECT_EQ(uint64Value(c.value), c.expected);
  }
}

}  // namespace
}  // namespace orvanel::engine
