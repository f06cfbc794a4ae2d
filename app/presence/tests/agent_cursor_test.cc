// The agent cursor on virtual time: glide durations and control points, moves during a
// glide, hide then move, a second screen and the idle sway.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "app/presence/agent_cursor.h"
#include "app/draw/fake_screens.h"

namespace orvanel::app::presence {
namespace {

// Drives an AgentCursor on a fake loop and fake screens and checks what comes out of its hooks.
// make() builds the cursor with a host factory that notes each host and screen number; move()
// notes the virtual time of each landing, and wait() lets that time pass. Tests call make() before
// anything else, since cursor_ is null until then. Moves are given in points from the top left of
// the desktop, while glides use window points counted up from the bottom: y 70 on an 800-point
// screen is 730.
class CursorTest : public ::testing::Test {
 protected:
  void make(std::vector<draw::Screen> screens = {draw::plainScreen({0, 0, 1280, 800}, 1)}) {
    screens_ = std::make_unique<draw::FakeScreens>(std::move(screens));
    cursor_ = std::make_unique<AgentCursor>(loop_, *screens_, [this](const draw::Screen& screen) {
      auto host = std::make_unique<HeadlessPanelHost>();
      hosts_.push_back(host.get());
      made_.push_back(screen.number.value_or(-1));
      return host;
    });
    cursor_->onGlide = [this](const AgentCursor::Glide& glide) { glides_.push_back(glide); };
  }
  // Moves and records when `landed` runs.
  void move(double x, double y) {
    cursor_->move({x, y}, [this] { landings_.push_back(now()); });
  }
  void wait(double s) {
    loop_.runUntilIdle();
    loop_.advance(seconds(s));
  }
  double now() const { return std::chrono::duration<double>(loop_.clock().monotonicNow()).count(); }
  AgentCursor::Overlay& overlay(int id) { return *cursor_->overlay(id); }

  FakeMainLoop loop_;
  std::unique_ptr<draw::FakeScreens> screens_;
  std::unique_ptr<AgentCursor> cursor_;
  // Not owned: the hosts belong to the cursor, so the pointers hold only while that cursor lives.
  std::vector<HeadlessPanelHost*> hosts_;
  std::vector<int> made_;
  std::vector<AgentCursor::Glide> glides_;
  std::vector<double> landings_;
};

TEST_F(CursorTest, GlidesTakeTheirDurationAndBendAtRightAngles) {
  struct Case {
    const char* name;
    double x, y;  // second move, from the first's place (740, 730 in window points)
    double durationMs;
    std::optional<draw::Point> control;
    double bend;
  };
  // The figures agree with 140 ms plus 0.55 ms a point, stopping at 520, and a sideways bend of
  // 0.18 of the distance, stopping at 60. For the move up, 300 points give 305 ms and a bend of
  // 54, so the control point lies 54 left of the midpoint (740, 580).
  const Case cases[] = {
      {"a jump under 3 points", 741, 72, 0, std::nullopt, 0},
      {"exactly 3 points", 743, 70, 141.65, draw::Point{741.5, 729.46}, 0.54},
      {"a long move left sags down", 40, 70, 520, draw::Point{390, 670}, -60},
      {"a move up", 740, 370, 305, draw::Point{686, 580}, 54},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    glides_.clear();
    landings_.clear();
    make();
    move(740, 70);
    // The first glide has to land, or the second would start from somewhere on its path.
    wait(1);
    move(test.x, test.y);
    const AgentCursor::Glide& glide = glides_.back();
    EXPECT_NEAR(glide.durationMs, test.durationMs, 1e-9);
    EXPECT_NEAR(glide.bend, test.bend, 1e-9);
    ASSERT_EQ(glide.control.has_value(), test.control.has_value());
    if (test.control) {
      EXPECT_NEAR(glide.control->x, test.control->x, 1e-9);
      EXPECT_NEAR(glide.control->y, test.control->y, 1e-9);
    }
    const double start = now();
    wait(1);
    ASSERT_EQ(landings_.size(), 2u);
    EXPECT_NEAR(landings_[1] - start, test.durationMs / 1000, 1e-6);
  }
}

TEST_F(CursorTest, TheFirstMoveEntersFromTheTopAndLandsAfterTheGlide) {
  make();
  move(740, 70);
  ASSERT_EQ(glides_.size(), 1u);
  EXPECT_EQ(glides_[0].from.x, 640);
  EXPECT_EQ(glides_[0].from.y, 730);
  EXPECT_EQ(glides_[0].to.x, 740);
  EXPECT_EQ(glides_[0].durationMs, 195);
  EXPECT_EQ(glides_[0].control->x, 690);
  EXPECT_EQ(glides_[0].control->y, 712);
  EXPECT_TRUE(landings_.empty());
  // The glide takes 195 ms, so the landing must be absent at 194 ms and present at 196 ms.
  wait(0.194);
  EXPECT_TRUE(landings_.empty());
  wait(0.002);
  EXPECT_EQ(landings_.size(), 1u);
  EXPECT_TRUE(hosts_[0]->visible);
}

TEST_F(CursorTest, RepeatedReportsAfterTheSwayBeganKeepLanding) {
  make();
  move(740, 70);
  wait(1);
  // Under 3 points from the first place, then 3 points further on, without running the loop in
  // between; both must still land.
  move(741, 72);
  move(744, 72);
  wait(1);
  move(53, 72);
  wait(1);
  EXPECT_EQ(landings_.size(), 4u);
  EXPECT_EQ(glides_.back().durationMs, 520);
  EXPECT_EQ(glides_.back().control->x, 398.5);
  EXPECT_EQ(glides_.back().control->y, 668);
  EXPECT_EQ(overlay(1).tip().animationKeys(now()), std::vector<std::string>{"idle"});
}

TEST_F(CursorTest, AMoveDuringAGlideStartsWhereTheArrowIs) {
  make();
  move(740, 70);
  wait(1);
  move(53, 72);
  wait(0.2);
  move(640, 400);
  const AgentCursor::Glide& glide = glides_.back();
  EXPECT_GT(glide.from.x, 53);
  EXPECT_LT(glide.from.x, 740);
  // A straight line from 730 to 728 would not go below 728, so this also shows that the start lies
  // on the bent path.
  EXPECT_LT(glide.from.y, 728);
}

TEST_F(CursorTest, HideThenMoveStartsAgainFromTheTop) {
  make();
  move(740, 70);
  wait(1);
  cursor_->hide();
  wait(0.1);
  move(300, 300);  // while the fade-out runs
  // The arrow was last at (740, 730), yet the glide enters from the top again: hiding forgets the
  // old place.
  EXPECT_EQ(glides_.back().from.x, 640);
  EXPECT_EQ(glides_.back().from.y, 730);
  wait(1);
  EXPECT_TRUE(hosts_[0]->visible);  // the earlier hide does not order it out
  cursor_->hide();
  wait(0.5);
  EXPECT_FALSE(hosts_[0]->visible);
  EXPECT_FALSE(overlay(1).at());
  EXPECT_EQ(overlay(1).cursor().opacity, 0);
  cursor_->hide();  // nothing current: nothing happens
  EXPECT_FALSE(cursor_->current());
}

TEST_F(CursorTest, ASecondScreenGetsItsOwnOverlayOnItsFirstVisitOnly) {
  make({draw::plainScreen({0, 0, 1280, 800}, 1), draw::plainScreen({1280, 0, 1280, 800}, 2)});
  move(740, 70);
  wait(1);
  move(1500, 100);
  EXPECT_EQ(glides_.back().screen, 2);
  EXPECT_EQ(glides_.back().from.x, 640);
  // 1500 − 1280 = 220 and 800 − 100 = 700: glides use the coordinates of the screen's own window.
  EXPECT_EQ(glides_.back().to.x, 220);
  EXPECT_EQ(glides_.back().to.y, 700);
  wait(1);
  EXPECT_EQ(cursor_->current(), 2);
  EXPECT_FALSE(hosts_[0]->visible);
  EXPECT_TRUE(hosts_[1]->visible);
  // Back to the first screen and over again: made_ would gain an entry if an overlay were rebuilt.
  move(100, 100);
  move(1600, 100);
  EXPECT_EQ(made_, (std::vector<int>{1, 2}));
}

TEST_F(CursorTest, PointsOffEveryScreenOrOnAnUnnumberedOneLandAtOnce) {
  make({draw::plainScreen({0, 0, 1280, 800}, 1), draw::plainScreen({1280, 0, 1280, 800})});
  for (const draw::Point point : {draw::Point{-5, 10}, draw::Point{100, 900}, draw::Point{1500, 100}}) {
    move(point.x, point.y);
  }
  // No wait() came before this, so the callbacks ran inside move() itself.
  EXPECT_EQ(landings_.size(), 3u);
  EXPECT_TRUE(made_.empty());
  EXPECT_TRUE(glides_.empty());
  // The top edge belongs to the screen, the bottom edge to the one below.
  move(0, 0);
  EXPECT_EQ(made_, std::vector<int>{1});
}

TEST_F(CursorTest, TheIdleSwayStartsAfterTheLandingUnlessHiddenFirst) {
  make();
  move(740, 70);
  // Brackets the start of the sway: not yet idle 159 ms after the landing, idle at 161 ms.
  wait(0.195 + 0.159);
  EXPECT_TRUE(overlay(1).tip().animationKeys(now()).empty() ||
              overlay(1).tip().animationKeys(now()) == std::vector<std::string>{"press"});
  wait(0.002);
  EXPECT_EQ(overlay(1).tip().animationKeys(now()), std::vector<std::string>{"idle"});
  const std::vector<std::string> halo = overlay(1).halo().animationKeys(now());
  EXPECT_NE(std::find(halo.begin(), halo.end(), "idle"), halo.end());
  move(800, 70);
  EXPECT_TRUE(overlay(1).tip().animationKeys(now()).empty());

  make();
  move(740, 70);
  wait(0.2);
  // At 200 ms the arrow has landed but the sway has not begun, so the hide has to call off a start
  // still to come.
  cursor_->hide();
  wait(1);
  EXPECT_TRUE(overlay(1).tip().animationKeys(now()).empty());
}

}  // namespace
}  // namespace orvanel::app::presence
