// The notice on the fake loop: its upper-cased title, its placement, the three-line cut and
// the replacement of pending hides.
#include "app/presence/notice_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "app/core/loop/fake_main_loop.h"
#include "app/draw/fake_screens.h"
#include "app/presence/notice_view.h"

namespace orvanel::app::presence {
namespace {

class NoticeTest : public testing::Test {
 protected:
  FakeMainLoop loop;
  draw::FakeScreens screens{{draw::plainScreen({0, 0, 1280, 800}, 1)}};
  HeadlessPanelHost window;
  Panel panel{loop, screens, window,
              [](const std::string& body) { return static_cast<int>(body.size() / 10); }};

  void wait(double s) {
    loop.runUntilIdle();
    loop.advance(std::chrono::round<Duration>(std::chrono::duration<double>(s)));
  }
};

TEST_F(NoticeTest, SetsItsWindowUpClickThroughAndHidden) {
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.ignoresMouse);
  EXPECT_EQ(window.size.width, 460);
  EXPECT_EQ(window.size.height, 112);
  EXPECT_FALSE(panel.hideDue());
}

TEST_F(NoticeTest, TitleIsUpperCasedWithFullCaseMapping) {
  const struct {
    const char* title;
    const char* shown;
  } cases[] = {{"History", "HISTORY"},
               {"Straße", "STRASSE"},
               {"ﬁle", "FILE"},
               {"éclair", "ÉCLAIR"},
               {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    panel.show(c.title, "body");
    EXPECT_EQ(panel.title(), c.shown);
    EXPECT_EQ(panel.body(), "body");
  }
}

TEST_F(NoticeTest, SitsCentredBelowThePill) {
  // The pill takes the work area's top 8 + 44 points; the notice keeps 8 points below it.
  panel.show("History", "b");
  EXPECT_TRUE(window.visible);
  EXPECT_FALSE(window.key);
  EXPECT_EQ(panel.origin().x, 410);
  EXPECT_EQ(panel.origin().y, 800 - 60 - 112);
  EXPECT_EQ(window.origin.x, 410);

  draw::Screen shorter = draw::plainScreen({0, 0, 1512, 982}, 1);
  shorter.visibleFrame = {0, 0, 1512, 950};
  screens.setScreens({shorter});
  panel.show("History", "b");
  EXPECT_EQ(panel.origin().x, 526);
  EXPECT_EQ(panel.origin().y, 950 - 60 - 112);

  // Without a main screen the window stays where it was and still shows.
  screens.setScreens({});
  window.visible = false;
  panel.show("Microphone", "b");
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.origin.y, 950 - 60 - 112);
}

TEST_F(NoticeTest, OnlyTheLatestRequestDecidesWhenItHides) {
  struct Step {
    enum { kShow, kShowFor, kHide, kWait } op;
    double seconds;
    bool shownAfter;
    std::optional<double> dueAfter;  // seconds since the start
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a show without delay keeps the new notice up past the old hide",
       {{Step::kShowFor, 3, true, 3},
        {Step::kWait, 2, true, 3},
        {Step::kShow, 0, true, std::nullopt},
        {Step::kWait, 2, true, std::nullopt},
        {Step::kWait, 60, true, std::nullopt}}},
      {"a second delayed show restarts the count",
       {{Step::kShowFor, 3, true, 3},
        {Step::kWait, 2, true, 3},
        {Step::kShowFor, 3, true, 5},
        {Step::kWait, 2.5, true, 5},
        {Step::kWait, 0.5, false, std::nullopt}}},
      {"hide after 0 waits for the loop's next turn",
       {{Step::kShow, 0, true, std::nullopt},
        {Step::kHide, 0, true, 0},
        {Step::kWait, 0, false, std::nullopt}}},
      {"a shorter hide replaces a longer one",
       {{Step::kShowFor, 10, true, 10},
        {Step::kHide, 1, true, 1},
        {Step::kWait, 1, false, std::nullopt}}},
      {"a delay that is not a number hides on the next turn",
       {{Step::kShowFor, std::nan(""), true, 0}, {Step::kWait, 0, false, std::nullopt}}},
      {"a delay beyond the clock's range waits",
       {{Step::kShowFor, 1e300, true, 1e9}, {Step::kWait, 86400, true, 1e9}}},
      {"a show cancels a pending hide",
       {{Step::kShow, 0, true, std::nullopt},
        {Step::kHide, 1, true, 1},
        {Step::kShow, 0, true, std::nullopt},
        {Step::kWait, 5, true, std::nullopt}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeMainLoop caseLoop;
    HeadlessPanelHost caseWindow;
    Panel notice(caseLoop, screens, caseWindow);
    const MonotonicTime start = caseLoop.clock().monotonicNow();
    int index = 0;
    for (const Step& step : test.steps) {
      SCOPED_TRACE(index++);
      switch (step.op) {
        case Step::kShow:
          notice.show("t", "b");
          break;
        case Step::kShowFor:
          notice.show("t", "b", step.seconds);
          break;
        case Step::kHide:
          notice.hide(step.seconds);
          break;
        case Step::kWait:
          caseLoop.runUntilIdle();
          caseLoop.advance(
              std::chrono::round<Duration>(std::chrono::duration<double>(step.seconds)));
          break;
      }
      EXPECT_EQ(caseWindow.visible, step.shownAfter);
      const auto due = notice.hideDue();
      ASSERT_EQ(due.has_value(), step.dueAfter.has_value());
      if (due) {
        EXPECT_NEAR(std::chrono::duration<double>(*due - start).count(), *step.dueAfter, 1e-9);
      }
    }
  }
}

TEST_F(NoticeTest, TheCardGrowsToFitItsBodyAndCutsItAtTheEighthLine) {
  struct Case {
    std::size_t length;
    int lines;
    double height;
  };
  // The counter of the fixture takes ten bytes a line.
  for (const Case& c : {Case{25, 2, 112}, Case{35, 3, 112}, Case{45, 4, 132}, Case{80, 8, 212}, Case{200, 8, 212}}) {
    SCOPED_TRACE(c.length);
    panel.show("t", std::string(c.length, 'x'));
    EXPECT_EQ(panel.lines(), c.lines);
    EXPECT_EQ(panel.height(), c.height);
    EXPECT_EQ(window.size.height, c.height);
    // The card hangs from the same top whatever its height.
    EXPECT_EQ(panel.origin().y + c.height, 800 - 60);
  }
  // Without a screen it keeps its top too.
  screens.setScreens({});
  panel.show("t", std::string(25, 'x'));
  EXPECT_EQ(window.origin.y + 112, 800 - 60);

  // In the notice's own font a long body wraps to many lines at 420 points, a short one not.
  std::string words;
  for (int i = 0; i < 200; ++i) words += "word ";
  EXPECT_GT(noticeBodyLines(words), 8);
  EXPECT_EQ(noticeBodyLines("Recording paused."), 1);
  EXPECT_EQ(noticeBodyLines(""), 0);
  Panel measured(loop, screens, window);
  measured.show("History", words);
  EXPECT_EQ(measured.lines(), 8);
  // The way back without a tray, after the setup advice with a checkout's path, is shown whole.
  measured.show("Setup needed",
                "Add OPENAI_API_KEY to /home/someone/projects/orvanel-checkout/.env, then reopen Orvanel.\n"
                "Open Orvanel Corvantis again to bring up its home panel, with Settings and Quit.");
  EXPECT_EQ(measured.lines(), noticeBodyLines(measured.body()));
  EXPECT_GT(measured.lines(), 3);
}

TEST_F(NoticeTest, DroppingTheNoticeCancelsItsPendingHide) {
  {
    Panel shortLived(loop, screens, window);
    shortLived.show("t", "b", 1);
  }
  wait(2);  // the hide would touch the dropped notice; the sanitizer would see it
  EXPECT_TRUE(window.visible);
}

}  // namespace
}  // namespace orvanel::app::presence
