// The thinking card on the fake loop: the wording of steps, rows and repeats, heights and
// placement, icons, the finishing headers and durations, and the closing sequence.
#include "app/presence/thinking_trace.h"

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "app/draw/fake_screens.h"

namespace orvanel::app::presence {
namespace {

using Icon = ThinkingTrace::RowIcon;

// Blank lines and a lower-case "step" followed only by digits give no text, so they make no row.
// Other lines are trimmed at the ends, while inner spaces stay, as in "typing  Hello World".
TEST(ThinkingTraceWording, SaysEachStepInPlainWords) {
  struct Case {
    const char* raw;
    std::optional<std::string> shown;
  };
  // Matching is case-sensitive: "click at 120,44" becomes "Clicking", but "Click at 1,1" is kept
  // as written. "looking" is replaced as a whole line, so "looking around" just gains a capital.
  // Capitals follow Unicode, and one letter may grow into two, as sharp s does.
  const Case cases[] = {
      {"step 3", std::nullopt},
      {"step 12", std::nullopt},
      {"step \u0663", std::nullopt},  // an Arabic-Indic three is a decimal digit too
      {"   ", std::nullopt},
      {"", std::nullopt},
      {" \u2028\t\n", std::nullopt},
      {"Step 3", "Step 3"},
      {"step 3a", "Step 3a"},
      {"click at 120,44", "Clicking"},
      {"double click at 5,5", "Double-clicking"},
      {"right click at 9,9", "Right-clicking"},
      {"move at 1,1", "Pointing"},
      {"looking", "Looking at the screen"},
      {"looking around", "Looking around"},
      {"waiting", "Waiting for the page"},
      {"scrolling", "Scrolling"},
      {"dragging", "Dragging"},
      {"typing  Hello World", "Typing  Hello World"},
      {"typing", "Typing"},
      {"pressing cmd+s", "Pressing cmd+s"},
      {"  open the report \n", "Open the report"},
      {"\u00e9clair", "\u00c9clair"},
      {"e\u0301clair", "E\u0301clair"},
      {"\u00dfe", "SSe"},
      {"Click at 1,1", "Click at 1,1"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.raw);
    EXPECT_EQ(ThinkingTrace::humanize(test.raw), test.shown);
  }
}

TEST(ThinkingTraceWording, WritesDurationsInMinutesFromSixtySeconds) {
  EXPECT_EQ(ThinkingTrace::duration(0), "0 s");
  EXPECT_EQ(ThinkingTrace::duration(59), "59 s");
  // Sixty is the first value in the minutes form, and zero seconds are still written out.
  EXPECT_EQ(ThinkingTrace::duration(60), "1 min 0 s");
  EXPECT_EQ(ThinkingTrace::duration(125), "2 min 5 s");
}

// The card gets its loop, screens and host from the members declared before it; C++ builds members
// in that order, so trace has to stay last.
class ThinkingTraceTest : public ::testing::Test {
 protected:
  // Runs work that is already posted before moving the clock, so it counts from the present moment
  // and not from the end of the wait.
  void wait(double s) {
    loop.runUntilIdle();
    loop.advance(seconds(s));
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& row : trace.rows()) out.push_back(row.text);
    return out;
  }
  std::vector<Icon> icons() const {
    std::vector<Icon> out;
    for (const auto& row : trace.rows()) out.push_back(row.icon);
    return out;
  }

  FakeMainLoop loop;
  draw::FakeScreens screens{{draw::plainScreen({0, 0, 1280, 800}, 1)}};
  HeadlessPanelHost host;
  ThinkingTrace trace{loop, screens, host, true};
};

// Steps before begin() or after finish() are dropped, but the rows of the finished task stay
// readable.
TEST_F(ThinkingTraceTest, StepsOutsideATaskAddNothing) {
  trace.step("looking");
  EXPECT_TRUE(trace.rows().empty());
  trace.begin(ThinkingTrace::kDefaultHeader);
  trace.step("looking");
  trace.finish("done");
  trace.step("waiting");
  EXPECT_EQ(texts(), std::vector<std::string>{"Looking at the screen"});
}

TEST_F(ThinkingTraceTest, CountsRepeatsAndKeepsTheLastFiveRows) {
  trace.begin(ThinkingTrace::kDefaultHeader);
  EXPECT_EQ(trace.height(), 48);
  EXPECT_TRUE(trace.lineHidden());
  EXPECT_TRUE(trace.shown());
  // The three raw lines differ in position but all read "Clicking". Repeats are judged by the
  // shown text, so they share one row.
  for (int i = 0; i < 3; ++i) trace.step("click at " + std::to_string(i) + ",0");
  ASSERT_EQ(trace.rows().size(), 1u);
  EXPECT_EQ(trace.rows()[0].times, 3);
  EXPECT_EQ(trace.rows()[0].count, "\u00d73");
  EXPECT_EQ(trace.height(), 78);
  EXPECT_FALSE(trace.lineHidden());
  trace.step("looking");
  trace.step("click at 9,9");
  EXPECT_EQ(trace.rows().size(), 3u) << "the same line after a different one is a new row";
  EXPECT_EQ(trace.rows()[2].count, "");
  // Three of these lines add rows, making six, and the oldest, the repeated click, drops out.
  // "step 7" and the blank line have no text to show and push nothing out.
  for (const char* line : {"waiting", "scrolling", "open the report", "step 7", "   "})
    trace.step(line);
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"Looking at the screen", "Clicking", "Waiting for the page",
                                      "Scrolling", "Open the report"}));
  // While the task runs, the newest row has the spinner and the earlier ones have dots.
  EXPECT_EQ(icons(),
            (std::vector<Icon>{Icon::kDot, Icon::kDot, Icon::kDot, Icon::kDot, Icon::kSpinner}));
  // The card is 48 high when empty and 78 with one row; the other four add 104, or 26 each.
  EXPECT_EQ(trace.height(), 182);
  // Long enough for the frame's movement to end, so the host has the final size and origin.
  wait(1);
  const draw::Rect frame = trace.frame();
  EXPECT_EQ(frame.x, 470);
  // y grows upward and the top edge stays at 738, so a taller card reaches further down: 738 - 182
  // = 556.
  EXPECT_EQ(frame.y, 748 - 10 - 182);
  EXPECT_EQ(frame.height, 182);
  EXPECT_EQ(host.size.height, 182);
  EXPECT_EQ(host.origin.y, 556);
}

TEST_F(ThinkingTraceTest, MovesTheFrameOverFourTenthsOfASecond) {
  trace.begin(ThinkingTrace::kDefaultHeader);
  trace.step("looking");
  // frame() gives the target at once, while presentedFrame() is where the card has got to.
  EXPECT_EQ(trace.frame().height, 78);
  EXPECT_EQ(trace.presentedFrame().height, 48);
  wait(0.2);
  // Checked as a range so that the test does not depend on the easing curve.
  EXPECT_GT(trace.presentedFrame().height, 48);
  EXPECT_LT(trace.presentedFrame().height, 78);
  // Brings the total to 0.45 s, just past the end of the movement.
  wait(0.25);
  EXPECT_EQ(trace.presentedFrame().height, 78);
  EXPECT_EQ(host.size.height, 78);
}

TEST_F(ThinkingTraceTest, HangsUnderTheNotchPill) {
  // The two side areas leave a gap from 656 to 856, centred on 756. A card centred there at x 586
  // is 340 wide, the same width that gives x 470 on the plain 1280-point screen.
  draw::Screen screen = draw::plainScreen({0, 0, 1512, 982}, 1);
  screen.topSafeAreaInset = 32;
  screen.auxiliaryTopLeftArea = draw::Rect{0, 950, 656, 32};
  screen.auxiliaryTopRightArea = draw::Rect{856, 950, 656, 32};
  screens.setScreens({screen});
  trace.begin(ThinkingTrace::kDefaultHeader);
  EXPECT_EQ(trace.frame().x, 586);
  EXPECT_EQ(trace.frame().y, 862);
}

TEST_F(ThinkingTraceTest, SumsUpEachStatus) {
  struct Case {
    const char* status;
    double after;
    const char* header;
    Icon rows;
    ThinkingTrace::HeaderIcon icon;
    ThinkingTrace::Accent accent;
  };
  using H = ThinkingTrace::HeaderIcon;
  using A = ThinkingTrace::Accent;
  // Part seconds are cut off, not rounded: 42.9 gives 42 s. A cancelled task shows no duration.
  // Statuses are matched exactly, so "Done" with a capital is handled like an unknown one.
  const Case cases[] = {
      {"done", 42.9, "Worked for 42 s", Icon::kCheck, H::kCheck, A::kSuccess},
      {"done", 125, "Worked for 2 min 5 s", Icon::kCheck, H::kCheck, A::kSuccess},
      {"cancelled", 3, "Stopped", Icon::kDot, H::kSparkle, A::kInk3},
      {"failed", 61, "Couldn't finish \u00b7 1 min 1 s", Icon::kDot, H::kSparkle, A::kInk3},
      {"mystery", 42.9, "Worked for 42 s \u00b7 worth a check", Icon::kDot, H::kSparkle, A::kInk3},
      {"Done", 1, "Worked for 1 s \u00b7 worth a check", Icon::kDot, H::kSparkle, A::kInk3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.status);
    // The same card serves all cases, so this call also has to clear the header, rows and pending
    // close left by the previous one.
    trace.begin(ThinkingTrace::kDefaultHeader);
    EXPECT_EQ(trace.header(), "Working");
    EXPECT_FALSE(trace.headerFinished());
    trace.step("looking");
    trace.step("waiting");
    wait(test.after);
    trace.finish(test.status);
    EXPECT_FALSE(trace.active());
    EXPECT_EQ(trace.header(), test.header);
    EXPECT_TRUE(trace.headerFinished());
    // Finishing changes both rows, including the last one, which had the spinner.
    EXPECT_EQ(icons(), (std::vector<Icon>{test.rows, test.rows}));
    EXPECT_EQ(trace.headerIcon(), test.icon);
    EXPECT_EQ(trace.accent(), test.accent);
  }
}

TEST_F(ThinkingTraceTest, FoldsThenFadesThenLeaves) {
  trace.begin(ThinkingTrace::kDefaultHeader);
  trace.step("click at 1,2");
  wait(42.9);
  trace.finish("done");
  ASSERT_TRUE(trace.closeDue());
  // The fold is due 2.5 s after finishing: 42.9 + 2.5 = 45.4 on the loop's clock.
  EXPECT_NEAR(*trace.closeDue(), 45.4, 1e-9);
  EXPECT_EQ(trace.height(), 78);
  wait(2.6);
  EXPECT_TRUE(trace.folded());
  EXPECT_EQ(trace.height(), 48);
  EXPECT_TRUE(trace.rows()[0].hidden);
  EXPECT_TRUE(trace.lineHidden());
  ASSERT_TRUE(trace.closeDue());
  // The fade follows 3 s after the fold was due, at 48.4.
  EXPECT_NEAR(*trace.closeDue(), 48.4, 1e-9);
  EXPECT_TRUE(trace.shown());
  wait(3.0);
  // The clock is at 48.5, just into the fade. alpha() already reads 0, but the card counts as
  // shown until the fade is over.
  EXPECT_EQ(trace.alpha(), 0);
  EXPECT_FALSE(trace.closeDue());
  EXPECT_TRUE(trace.shown());
  wait(0.4);
  EXPECT_FALSE(trace.shown());
}

TEST_F(ThinkingTraceTest, ABeginDuringTheCloseKeepsTheCard) {
  struct Case {
    const char* name;
    double beginAfter;
  };
  // Before the fold, between fold and fade, and during the fade itself.
  for (const Case& test : {Case{"before the fold", 1}, Case{"folded", 3}, Case{"fading", 5.6}}) {
    SCOPED_TRACE(test.name);
    trace.begin(ThinkingTrace::kDefaultHeader);
    trace.step("looking");
    trace.finish("done");
    wait(test.beginAfter);
    trace.begin(ThinkingTrace::kDefaultHeader);
    EXPECT_TRUE(trace.active());
    EXPECT_TRUE(trace.rows().empty());
    EXPECT_FALSE(trace.closeDue());
    EXPECT_FALSE(trace.folded());
    // Longer than the 5.5 s of the earlier close, so a timer that begin() failed to cancel would
    // show up here.
    wait(6);
    EXPECT_TRUE(trace.shown());
    EXPECT_FALSE(trace.folded());
    EXPECT_EQ(trace.alpha(), 1);
    trace.finish("cancelled");
    // Lets this close run to its end, so the next case begins with a hidden card.
    wait(10);
  }
}

// Hiding takes the card away but does not end the task: the later step still adds a row. finish()
// then schedules no close, as there is nothing left on screen to close.
TEST_F(ThinkingTraceTest, HidingThenFinishingSchedulesNothing) {
  trace.begin(ThinkingTrace::kDefaultHeader);
  trace.step("looking");
  trace.hide();
  trace.step("waiting");
  trace.finish("done");
  EXPECT_FALSE(trace.shown());
  EXPECT_TRUE(trace.dismissed());
  EXPECT_FALSE(trace.closeDue());
  EXPECT_EQ(trace.rows().size(), 2u);
  EXPECT_EQ(trace.alpha(), 0);
  trace.begin(ThinkingTrace::kDefaultHeader);
  EXPECT_TRUE(trace.shown());
  EXPECT_FALSE(trace.dismissed());
}

// The rows, icons and header go through the same changes as with windows; only the host is left
// alone.
TEST(ThinkingTraceWindows, WithoutWindowsTheCardNeverShowsButKeepsItsState) {
  FakeMainLoop loop;
  draw::FakeScreens screens({draw::plainScreen({0, 0, 1280, 800}, 1)});
  HeadlessPanelHost host;
  ThinkingTrace trace(loop, screens, host, false);
  trace.begin(ThinkingTrace::kDefaultHeader);
  trace.step("looking");
  trace.step("looking");
  EXPECT_FALSE(host.visible);
  ASSERT_EQ(trace.rows().size(), 1u);
  EXPECT_EQ(trace.rows()[0].icon, Icon::kSpinner);
  trace.finish("done");
  // The loop has not moved since begin(), so the duration is zero.
  EXPECT_EQ(trace.header(), "Worked for 0 s");
  EXPECT_EQ(trace.rows()[0].icon, Icon::kCheck);
  // Outlasts the whole closing sequence, showing that none of its steps makes the host visible.
  loop.advance(seconds(10));
  EXPECT_FALSE(host.visible);
  EXPECT_TRUE(host.ignoresMouse);
}

}  // namespace
}  // namespace orvanel::app::presence
