// The teaching card's modes, timers, layout and clicks, and its checklist's layout and bar,
// on virtual time with a measurer of fixed-width text; its texts and its empty thumbnail in
// the fonts and drawing of its view.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/draw/layer.h"
#include "app/draw/fake_screens.h"
#include "app/teach/pixel_loader.h"
#include "app/teach/skill_list.h"
#include "app/teach/teach_card.h"
#include "app/teach/teach_card_view.h"
#include "base/testing/temp_directory.h"
#include "platform/image/png_codec.h"

namespace orvanel::app {
namespace {

// Every character is half the font size wide; a line is 1.25 × the size high.
class FixedMeasurer final : public TextMeasurer {
 public:
  // Counts bytes and not characters, so "●" is three wide. At size 11.5 each byte takes 5.75
  // points.
  double width(const std::string& text, const TextStyle& style) const override {
    return static_cast<double>(text.size()) * style.size / 2;
  }
  // Lines come from the width alone, without looking for word breaks, and an empty text still has
  // one line. At size 12.5, 60 letters are 375 wide, which at a wrap of 189 makes two lines, 31.25
  // high.
  double height(const std::string& text, const TextStyle& style, double wrap) const override {
    const double lines = std::max(1.0, std::ceil(width(text, style) / wrap));
    return lines * style.size * 1.25;
  }
};

// The tolerance is there for the frames that depend on the thumbnail, whose height is not a whole
// number.
void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 0.01);
  EXPECT_NEAR(actual.y, expected.y, 0.01);
  EXPECT_NEAR(actual.width, expected.width, 0.01);
  EXPECT_NEAR(actual.height, expected.height, 0.01);
}

// nth counts from 0 within one kind: the && skips the countdown for items of other kinds. The
// result points into the list's own items, so it is to be used before the next update of that
// list. Too few items give null.
const SkillListItem* findItem(const SkillList& list, SkillListItem::Kind kind, int nth = 0) {
  for (const SkillListItem& item : list.items()) {
    if (item.kind == kind && nth-- == 0) return &item;
  }
  return nullptr;
}

int countItems(const SkillList& list, SkillListItem::Kind kind) {
  int n = 0;
  for (const SkillListItem& item : list.items()) n += item.kind == kind;
  return n;
}

// A card on virtual time with one screen. The card takes references to the loop, the screens and
// the measurer, so these are declared ahead of it and are ready when it is built.
struct CardFixture {
  FakeMainLoop loop;
  // On this screen the card's place follows from its width of 300 and a right margin of 16: 1280 -
  // 300 - 16 = 964.
  draw::FakeScreens screens{{draw::plainScreen({0, 0, 1280, 800})}};
  FixedMeasurer measurer;
  TeachCard card{loop, screens, measurer};
  std::vector<std::string> calls;

  // Each callback leaves its name in one list, so a test can check what was called, in what order,
  // and that nothing else was.
  CardFixture() {
    card.onEnd = [this] { calls.push_back("end"); };
    card.onCancel = [this] { calls.push_back("cancel"); };
    card.onKeep = [this] { calls.push_back("keep"); };
    card.onRetry = [this] { calls.push_back("retry"); };
    card.onHandTapped = [this] { calls.push_back("hand"); };
    card.onImprove = [this](const std::string& text) { calls.push_back("improve:" + text); };
    card.playSound = [this](const std::string& name) { calls.push_back("sound:" + name); };
  }
  void advance(double s) { loop.advance(seconds(s)); }
};

TEST(TeachCard, ModesShowTheirElementsTimersAndHides) {
  using E = TeachCard::Element;
  struct Case {
    const char* name;
    std::function<void(TeachCard&)> show;
    TeachCard::Mode mode;
    std::vector<E> shownElements;
    std::vector<E> hiddenElements;
    // Empty for a mode that stays until something else changes or hides the card.
    std::optional<double> hideIn;
    // Whether the badge's text changes as time passes.
    bool ticking;
  };
  const std::vector<Case> cases = {
      {"recording", [](TeachCard& c) { c.showRecording(); }, TeachCard::Mode::kRecording,
       {E::kShot, E::kBadge, E::kDetail, E::kEnd}, {E::kRetry, E::kLoader, E::kSkillList, E::kImproveBar}, {}, true},
      {"learning", [](TeachCard& c) { c.showLearning("x"); }, TeachCard::Mode::kLearning,
       {E::kShot, E::kLoader, E::kDetail}, {E::kEnd, E::kBadge, E::kRetry}, {}, false},
      {"learned", [](TeachCard& c) { c.showLearned("Pay", "d"); }, TeachCard::Mode::kLearned,
       {E::kShot, E::kDetail}, {E::kEnd, E::kBadge, E::kRetry, E::kLoader}, 8.0, false},
      {"failed", [](TeachCard& c) { c.showFailed("m"); }, TeachCard::Mode::kFailed,
       {E::kShot, E::kDetail, E::kRetry}, {E::kEnd, E::kBadge, E::kLoader}, 60.0, false},
      {"options", [](TeachCard& c) { c.showOptions({{"A", "ga"}}, nullptr); }, TeachCard::Mode::kOptions,
       {E::kDetail}, {E::kShot, E::kEnd, E::kBadge, E::kRetry}, 30.0, false},
      {"checklist", [](TeachCard& c) { c.showChecklist("Pay", {}, {"Open"}, {}, {}); }, TeachCard::Mode::kChecklist,
       {E::kSkillList, E::kImproveBar}, {E::kShot, E::kDetail, E::kEnd, E::kBadge, E::kRetry}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardFixture f;
    // Each mode is entered from a recording card, for two reasons: showLearning does not bring up
    // a hidden card, and the elements left from recording must be seen to go.
    f.card.showRecording();
    c.show(f.card);
    ASSERT_TRUE(f.card.mode().has_value());
    EXPECT_EQ(*f.card.mode(), c.mode);
    for (E e : c.shownElements) EXPECT_TRUE(f.card.visible(e)) << teachCardElementName(e);
    for (E e : c.hiddenElements) EXPECT_FALSE(f.card.visible(e)) << teachCardElementName(e);
    EXPECT_TRUE(f.card.visible(E::kTitle));
    EXPECT_TRUE(f.card.visible(E::kDismiss));
    // The detail's lines never run under a button beside them.
    for (E button : {E::kEnd, E::kRetry}) {
      if (!f.card.visible(button) || !f.card.visible(E::kDetail)) continue;
      const Rect detail = f.card.frameOf(E::kDetail);
      const Rect other = f.card.frameOf(button);
      const bool overlap = detail.x < other.x + other.width && other.x < detail.x + detail.width &&
                           detail.y < other.y + other.height && other.y < detail.y + detail.height;
      EXPECT_FALSE(overlap) << teachCardElementName(button);
    }
    // Read before the clock moves, so it is the full delay.
    EXPECT_EQ(f.card.hideIn(), c.hideIn);
    const std::string badge = f.card.badge();
    f.advance(3);
    EXPECT_EQ(f.card.badge() != badge, c.ticking);
    if (c.hideIn) {
      // Stops half a second short of the hide, then goes half a second past it. For 8 seconds that
      // is 3 + 4.5 = 7.5, still shown, then 8.5, hidden.
      f.advance(*c.hideIn - 3 - 0.5);
      EXPECT_TRUE(f.card.shown());
      f.advance(1);
      EXPECT_FALSE(f.card.shown());
      // Hiding also forgets the mode and empties the card's place, so a hidden card reads the same
      // as one never shown.
      EXPECT_FALSE(f.card.mode().has_value());
      expectRect(f.card.screenRect(), {0, 0, 0, 0});
    }
  }
}

TEST(TeachCard, RecordingPlacesTheCardAndCountsMinutesBeyondTwoDigits) {
  CardFixture f;
  expectRect(f.card.screenRect(), {0, 0, 0, 0});
  f.card.showRecording();
  // The hint takes a third line of 11.5 × 1.25 points here, which the card grows by.
  expectRect(f.card.screenRect(), {964, 12, 300, 250 + 14.375});
  EXPECT_EQ(f.card.title(), "Teaching Orvanel");
  EXPECT_EQ(f.card.badge(), "● REC 00:00");
  EXPECT_EQ(f.card.dismissTooltip(), "Stop without learning");
  // 125 seconds are 2 minutes and 5 seconds.
  f.advance(125);
  EXPECT_EQ(f.card.badge(), "● REC 02:05");
  // Brings the total to 6000 seconds, which is 100 minutes: the minutes are neither turned into
  // hours nor cut to two digits.
  f.advance(6000 - 125);
  EXPECT_EQ(f.card.badge(), "● REC 100:00");
  // The badge grows with its text: 14 bytes of 5.75 points here, with its insets of 10 and 4.
  expectRect(f.card.frameOf(TeachCard::Element::kBadge), {16, 64 + 14.375 + 284.0 * 1856 / 2964 - 30, 95, 22});
}

// In the fonts the view draws with, every text fits: the ticking badge (also beyond 99
// minutes), the recording's hint to its last word, a failure with the whole path it names and
// a long question; the card grows by the detail's extra lines, which stay clear of End and
// Try again, and the card stays at the screen's top right.
TEST(TeachCard, TextsFitInTheFontsTheyAreDrawnWith) {
  FakeMainLoop loop;
  draw::FakeScreens screens{{draw::plainScreen({0, 0, 1280, 800})}};
  PangoTextMeasurer measurer;
  // The height of a single line in the real font, which the checks below use as their unit. 272 is
  // the width the detail is wrapped at.
  const double line = measurer.height("X", TeachCard::kDetailStyle, 272);
  const std::string path = "/home/someone/Library/Application Support/OrvanelCorvantis/teach/"
                           "2026-03-04T09-15-27Z-3F9A0C/events.jsonl";
  struct Case {
    const char* name;
    std::function<void(TeachCard&)> show;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"recording", [](TeachCard& c) { c.showRecording(); }, 5},
      {"recording past 99 minutes", [](TeachCard& c) { c.showRecording(); }, 6000},
      {"practice", [](TeachCard& c) { c.showDemo(); }, 0},
      {"failed with a path",
       [&path](TeachCard& c) {
         c.showRecording();
         c.showFailed("Couldn't create the teach folder: open " + path + ": Permission denied");
       },
       0},
      {"options", [](TeachCard& c) { c.showOptions({{"A", "ga"}}, nullptr); }, 0},
      {"raised hand", [](TeachCard& c) {
         c.showRecording();
         c.raiseHand("Should the report go to everyone on the team, or only to the people who worked on it this week?");
       }, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new card for each case, on the one loop, so that nothing is left over from the case
    // before.
    TeachCard card{loop, screens, measurer};
    test.show(card);
    loop.advance(seconds(test.seconds));
    using E = TeachCard::Element;
    if (card.visible(E::kBadge)) {
      EXPECT_LE(measurer.width(card.badge(), TeachCard::kBadgeStyle), card.badgeTextFrame().width) << card.badge();
      EXPECT_GE(card.frameOf(E::kBadge).width, 84);
    }
    // The measured height divided by one line's height, rounded, is the number of lines the text
    // needs. The card keeps room for two even when the text needs one.
    const int needed = static_cast<int>(
        std::lround(measurer.height(card.detail(), TeachCard::kDetailStyle, 272) / line));
    EXPECT_EQ(card.detailLines(), std::max(2, needed)) << card.detail();
    const Rect detail = card.frameOf(E::kDetail);
    // 26 points hold the first two lines; each further line adds its own height to the detail and
    // the same amount to the card.
    EXPECT_NEAR(detail.height, 26 + (card.detailLines() - 2) * line, 0.01);
    EXPECT_NEAR(card.height(), 250 + (card.detailLines() - 2) * line, 0.01);
    // In the card's coordinates y grows upwards, so an element above the detail has a y at or
    // beyond the detail's top edge.
    for (E above : {E::kEnd, E::kRetry, E::kTitle, E::kShot}) {
      if (!card.visible(above)) continue;
      EXPECT_GE(card.frameOf(above).y, detail.y + detail.height) << teachCardElementName(above);
    }
    const Rect shot = card.frameOf(E::kShot);
    EXPECT_LE(shot.y + shot.height, card.height());
    // The card keeps its distance of 12 from the screen's top however many lines it has, so it
    // grows downwards.
    EXPECT_NEAR(card.screenRect().y, 12, 0.01);
  }
  // The two texts that were cut before: the hint needs a third line, the path a fourth.
  TeachCard card{loop, screens, measurer};
  card.showRecording();
  EXPECT_EQ(card.detailLines(), 3);
  card.showFailed("Couldn't create the teach folder: open " + path + ": Permission denied");
  // A lower bound and not an exact count, since the lines a long path breaks into depend on the
  // font installed.
  EXPECT_GE(card.detailLines(), 4);
}

// A card without a frame draws its placeholder on the thumbnail, never a black square; the
// first frame takes its place.
TEST(TeachCard, AnEmptyThumbnailShowsItsPlaceholder) {
  FakeMainLoop loop;
  draw::FakeScreens screens{{draw::plainScreen({0, 0, 1280, 800})}};
  PangoTextMeasurer measurer;
  TeachCard card{loop, screens, measurer};
  card.showRecording();
  EXPECT_EQ(card.shotPlaceholder(), std::optional<std::string>("No picture of the screen yet"));
  test_support::TempDirectory temp("teachcard-");
  // The card is drawn to a file and read back, so the check covers what is painted and not just
  // the placeholder's string.
  ASSERT_TRUE(writeTeachCardPNG(card, temp / "card.png"));
  const Result<platform::RgbaImage> drawn = platform::readPngFile(temp / "card.png");
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  const Rect shot = card.frameOf(TeachCard::Element::kShot);
  // The middle of the thumbnail (clear of the badge and the close button above it), in the
  // picture's rows, which count from the top.
  const int top = static_cast<int>(card.height() - shot.y - shot.height * 0.7);
  // The band of rows runs from 70% to 30% of the thumbnail's height, measured from its lower edge,
  // which leaves its middle 40%. One card point is taken as one pixel.
  const int bottom = static_cast<int>(card.height() - shot.y - shot.height * 0.3);
  int light = 0;
  for (int y = top; y < bottom; ++y) {
    // Leaves out two columns at each side, so that the thumbnail's edge is not counted.
    for (int x = static_cast<int>(shot.x) + 2; x < static_cast<int>(shot.x + shot.width) - 2; ++x) {
      // Pixels lie row after row with four bytes each.
      const std::uint8_t* pixel = &drawn.value().pixels[(static_cast<std::size_t>(y) * drawn.value().width + x) * 4];
      // All three colours must pass 100, so a dark tint does not count as text.
      if (pixel[0] > 100 && pixel[1] > 100 && pixel[2] > 100) ++light;
    }
  }
  EXPECT_GT(light, 50) << "the thumbnail is a dark square";
  // Any picture will do as the first frame; its size and content do not matter here.
  card.update(std::make_shared<draw::Image>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4)));
  EXPECT_EQ(card.shotPlaceholder(), std::nullopt);
}

TEST(TeachCard, DemoShowsAStillBadgeOnTheStatusLevel) {
  CardFixture f;
  f.card.showDemo();
  EXPECT_TRUE(f.card.statusLevel());
  EXPECT_EQ(f.card.title(), "Practice demonstration");
  EXPECT_EQ(f.card.badge(), "DEMO");
  f.advance(5);
  // A recording's badge would have moved on by now; the practice badge has no clock.
  EXPECT_EQ(f.card.badge(), "DEMO");
  // Practice shares the recording's mode, so the mode alone does not tell the two apart.
  EXPECT_EQ(*f.card.mode(), TeachCard::Mode::kRecording);
}

TEST(TeachCard, PendingHidesFollowTheirRules) {
  {
    SCOPED_TRACE("showRecording within 8 s of showLearned cancels the hide");
    CardFixture f;
    f.card.showRecording();
    f.card.showLearned("Pay", "d");
    f.advance(4);
    f.card.showRecording();
    // 14 seconds have now passed since showLearned, well beyond its 8, so a hide that was still
    // pending would have run.
    f.advance(10);
    EXPECT_TRUE(f.card.shown());
    EXPECT_EQ(*f.card.mode(), TeachCard::Mode::kRecording);
  }
  {
    SCOPED_TRACE("showLearning keeps the 60 s hide of showFailed");
    CardFixture f;
    f.card.showRecording();
    f.card.showFailed("m");
    f.card.showLearning("again");
    // The text changes but the pending hide stays, unlike with showRecording above, which cancels
    // it.
    EXPECT_EQ(f.card.hideIn(), 60.0);
    f.advance(60);
    EXPECT_FALSE(f.card.shown());
  }
  {
    SCOPED_TRACE("showLearning does not bring a hidden card on screen");
    CardFixture f;
    f.card.showLearning("x");
    EXPECT_FALSE(f.card.shown());
    // Even with no delay the hide goes through the loop, so the loop has to run before the mode is
    // checked.
    f.card.hide(0);
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.card.mode().has_value());
  }
}

TEST(TeachCard, CloseButtonCancelsWhileRecordingAndHidesOtherwise) {
  struct Case {
    const char* name;
    std::function<void(TeachCard&)> show;
    std::vector<std::string> calls;
    bool shownAfter;
  };
  // While recording, the button reports the cancel and leaves the card up, so it is for the
  // callback's owner to take it down. In the other cases the card hides itself and calls nothing;
  // the sound of the last one comes from raising the hand, not from the click.
  const std::vector<Case> cases = {
      {"recording", [](TeachCard& c) { c.showRecording(); }, {"cancel"}, true},
      {"failed", [](TeachCard& c) { c.showRecording(), c.showFailed("m"); }, {}, false},
      {"options", [](TeachCard& c) { c.showOptions({}, nullptr); }, {}, false},
      {"checklist", [](TeachCard& c) { c.showChecklist("n", {}, {}, {}, {}); }, {}, false},
      {"hand only", [](TeachCard& c) { c.raiseHand("Why?"); }, {"sound:key"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardFixture f;
    c.show(f.card);
    const Rect dismiss = f.card.frameOf(TeachCard::Element::kDismiss);
    // The button is 24 points square, so 12 from its corner is its middle. Clicks are given in the
    // card's own coordinates, as its frames are.
    EXPECT_TRUE(f.card.click(dismiss.x + 12, dismiss.y + 12));
    // The hide is queued on the loop and has not happened when click returns.
    f.loop.runUntilIdle();
    EXPECT_EQ(f.calls, c.calls);
    EXPECT_EQ(f.card.shown(), c.shownAfter);
  }
}

TEST(TeachCard, RaisedHandOnAHiddenCardKeepsItsMode) {
  CardFixture f;
  f.card.raiseHand("Which account?");
  EXPECT_TRUE(f.card.shown());
  // The hand alone brings the card on screen, so being shown does not imply a mode. Code that
  // reads the mode has to allow for none.
  EXPECT_FALSE(f.card.mode().has_value());
  EXPECT_TRUE(f.card.visible(TeachCard::Element::kHand));
  EXPECT_EQ(f.card.detail(), "Question when you're ready: Which account?  (say “yes?” or click)");
  // A click in the middle of the card, away from its buttons, answers the raised hand. The same
  // click is not taken once the hand is lowered.
  EXPECT_TRUE(f.card.click(150, 150));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"sound:key", "hand"}));
  f.card.lowerHand();
  EXPECT_FALSE(f.card.visible(TeachCard::Element::kHand));
  EXPECT_FALSE(f.card.click(150, 150));
  f.card.raiseHand("Q");
  f.card.showLearning("x");
  // A change of mode lowers the hand without a call to lowerHand.
  EXPECT_FALSE(f.card.visible(TeachCard::Element::kHand));
}

TEST(TeachCard, OptionsShowThreeButtonsAndPickHides) {
  CardFixture f;
  std::vector<int> picks;
  f.card.showOptions({{"A", "ga"}, {"B", "gb"}, {"C", "gc"}, {"D", "gd"}, {"E", "ge"}},
                     [&](int index) { picks.push_back(index); });
  // Five options were given, and those past the third are dropped.
  ASSERT_EQ(f.card.options().size(), 3u);
  // The number on the button counts from 1, while the index given to the callback counts from 0,
  // so a pick of "2  B" reports 1.
  EXPECT_EQ(f.card.options()[0].title, "1  A");
  EXPECT_EQ(f.card.options()[2].tooltip, "gc");
  expectRect(f.card.options()[1].frame, {12, 165.84, 276, 32});
  const Rect second = f.card.options()[1].frame;
  EXPECT_TRUE(f.card.click(second.x + 5, second.y + 5));
  f.loop.runUntilIdle();
  EXPECT_EQ(picks, std::vector<int>{1});
  EXPECT_FALSE(f.card.shown());

  // An empty list and a null callback are both allowed; the card still asks its question.
  f.card.showOptions({}, nullptr);
  EXPECT_TRUE(f.card.options().empty());
  EXPECT_EQ(f.card.title(), "Which one did you mean?");
  f.card.showLearning("x");
  EXPECT_TRUE(f.card.options().empty());
}

TEST(TeachCard, ChecklistSizesTheCardAndIsCutToTheScreen) {
  CardFixture f;
  f.card.showChecklist("Pay rent", {}, {"Open the bank", "Pay {amount}"}, {"Which account?"}, {});
  // The list is 26 for its header, 2 × 28 for the steps and 42 for the question, 124 in all. The
  // card adds 94 around it: 54 below the list, and above it a gap of 8, the title's 18 and a
  // margin of 14.
  EXPECT_EQ(f.card.height(), 218);
  expectRect(f.card.frameOf(TeachCard::Element::kSkillList), {14, 54, 272, 124});
  expectRect(f.card.frameOf(TeachCard::Element::kTitle), {14, 186, 272, 18});
  expectRect(f.card.frameOf(TeachCard::Element::kDismiss), {264, 182, 24, 24});
  expectRect(f.card.screenRect(), {964, 12, 300, 218});
  EXPECT_EQ(f.card.title(), "Learned “Pay rent”");
  EXPECT_EQ(f.card.titleTooltip(), "Say “Pay rent” any time to run it.");
  EXPECT_EQ(f.card.detail(), "");

  // Forty steps of 28 points and a header of 26 would need 1146 points, more than either screen
  // size below can hold.
  std::vector<std::string> many(40, "Step");
  f.screens.setScreens({draw::plainScreen({0, 0, 1280, 500})});
  f.card.showChecklist("Long", {}, many, {}, {});
  // The list is cut to the screen's height less 160: 500 - 160 = 340. The card is again 94 higher
  // than its list.
  EXPECT_EQ(f.card.frameOf(TeachCard::Element::kSkillList).height, 340);
  EXPECT_EQ(f.card.height(), 434);
  f.card.showLearning("x");
  // The size taken for a checklist does not carry over to the next mode.
  EXPECT_EQ(f.card.height(), 250);

  f.screens.setScreens({});
  f.card.showChecklist("Long", {}, many, {}, {});
  // With no screen to measure, the limit is what a screen 800 high would give: 800 - 160 = 640.
  EXPECT_EQ(f.card.frameOf(TeachCard::Element::kSkillList).height, 640);
}

TEST(TeachCard, ImproveBarKeepsSendsAndTimesOut) {
  CardFixture f;
  f.card.showChecklist("Pay", {}, {"Open"}, {}, {});
  ImproveBar& bar = f.card.improveBar();
  // The card takes the keyboard only while the request field is open, so it does not draw typing
  // away from other windows.
  EXPECT_FALSE(f.card.acceptsKey());
  EXPECT_TRUE(f.card.press(TeachCard::Control::kImprove));
  EXPECT_EQ(bar.state(), ImproveBar::State::kRequest);
  EXPECT_TRUE(f.card.acceptsKey());
  const std::string blanks = "  \n ";
  // A request of nothing but blanks counts as empty: the press is taken and the bar returns to its
  // choice, but onImprove is not called.
  EXPECT_TRUE(f.card.press(TeachCard::Control::kSend, 0, &blanks));
  EXPECT_EQ(bar.state(), ImproveBar::State::kChoice);
  EXPECT_TRUE(f.calls.empty());
  f.card.press(TeachCard::Control::kImprove);
  const std::string request = " skip step 2 ";
  f.card.press(TeachCard::Control::kSend, 0, &request);
  EXPECT_EQ(bar.state(), ImproveBar::State::kBusy);
  // The blanks around the request are trimmed before it is passed on.
  EXPECT_EQ(f.calls, std::vector<std::string>{"improve:skip step 2"});
  // The bar waits 90 seconds for an answer: after 89 it is still busy, and one more second brings
  // back the choice with the text cleared.
  f.advance(89);
  EXPECT_EQ(bar.state(), ImproveBar::State::kBusy);
  f.advance(1);
  EXPECT_EQ(bar.state(), ImproveBar::State::kChoice);
  EXPECT_EQ(bar.text(), "");

  const Rect barFrame = f.card.frameOf(TeachCard::Element::kImproveBar);
  // The card's click point is the bar's frame plus 10, which falls in Keep, as that covers 4 to 78
  // by 4 to 28 within the bar.
  EXPECT_TRUE(f.card.click(barFrame.x + 10, barFrame.y + 10));  // Keep
  f.loop.runUntilIdle();
  EXPECT_EQ(f.calls.back(), "keep");
  EXPECT_FALSE(f.card.shown());
  EXPECT_FALSE(f.card.acceptsKey());
}

TEST(ImproveBar, ControlFramesOfTheCardsBar) {
  FakeMainLoop loop;
  ImproveBar bar(loop, {12, 12, 276, 32});
  using C = ImproveBar::Control;
  // The frames are relative to the bar, so its own origin of (12, 12) does not show in them.
  expectRect(bar.frameOf(C::kKeep), {4, 4, 74, 24});
  expectRect(bar.frameOf(C::kImprove), {82, 4, 88, 24});
  // Cancel has the same corner as Keep. The two belong to different states of the bar, so what a
  // point hits depends on the state.
  expectRect(bar.frameOf(C::kCancel), {4, 4, 24, 24});
  expectRect(bar.frameOf(C::kSend), {248, 4, 24, 24});
  // Fills the room between Cancel and Send with a gap of 6 on each side: 4 + 24 + 6 = 34, and 34 +
  // 208 + 6 = 248.
  expectRect(bar.frameOf(C::kField), {34, 7.5, 208, 17});
  EXPECT_EQ(bar.cornerRadius(), 16);
  EXPECT_EQ(bar.controlAt(100, 10), C::kImprove);
  // Send belongs to the open request, so the bar refuses it while it offers its choice.
  EXPECT_FALSE(bar.press(C::kSend));
}

TEST(SkillList, SplitsStepsAtTheFirstBracedName) {
  struct Case {
    const char* step;
    SkillStepParts parts;
  };
  // The name is cut out and the text on both sides of it joined; a colon left at the end is
  // dropped, and a step that is nothing but a name gets "Use" as its text. Empty braces are no
  // name, so the search goes on past them, and a second name stays in the text with its braces.
  const std::vector<Case> cases = {
      {"Open the report", {"Open the report", std::nullopt}},
      {"Pay {amount}", {"Pay", "amount"}},
      {"{recipient}", {"Use", "recipient"}},
      {"Send to {to} and {cc}", {"Send to and {cc}", "to"}},
      {"Subject: {subject}", {"Subject", "subject"}},
      {"Empty {} then {x}", {"Empty {} then", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(SkillList::split(c.step), c.parts);
  }
}

TEST(SkillList, LaysOutItsEdgeCases) {
  FixedMeasurer m;
  {
    SCOPED_TRACE("no steps");
    SkillList list;
    // After the measurer, the arguments are the inputs, the steps, the questions, the facts and
    // the width. The result is the full height, here 26 for the header and 42 for the one question
    // with its heading.
    EXPECT_EQ(list.update(m, {}, {}, {"Q?"}, {}, 272), 26 + 42);
    EXPECT_EQ(findItem(list, SkillListItem::Kind::kHeader)->text, "0 STEPS");
    EXPECT_EQ(findItem(list, SkillListItem::Kind::kQuestionText)->frame.y, 32);
  }
  {
    SCOPED_TRACE("one step, no separator");
    SkillList list;
    list.update(m, {}, {"Open"}, {}, {}, 272);
    EXPECT_EQ(findItem(list, SkillListItem::Kind::kHeader)->text, "1 STEP");
    // Separators stand between steps, one fewer than there are steps.
    EXPECT_EQ(countItems(list, SkillListItem::Kind::kSeparator), 0);
  }
  {
    SCOPED_TRACE("five inputs show three chips; a narrow width fewer");
    SkillList list;
    list.update(m, {"a", "b", "c", "d", "e"}, {}, {}, {}, 272);
    EXPECT_EQ(countItems(list, SkillListItem::Kind::kChip), 3);
    // Chips start at 72 + 28 + 6 = 106; each "a" chip is 18 wide.
    list.update(m, {"a", "bbbbbbbbbbbbbbbbbbbb", "c"}, {}, {}, {}, 150);
    // The first chip ends at 106 + 18 = 124. The second needs 20 × 5.5 + 12 = 122 more and does
    // not fit in 150, and the short one after it is not shown in its place.
    EXPECT_EQ(countItems(list, SkillListItem::Kind::kChip), 1);
  }
  {
    SCOPED_TRACE("short and long steps, chips beside them");
    SkillList list;
    // The header, then a row for each step: 28 for a step of one line and 44 for the long one,
    // whose two lines give a text 34 high with 5 above and below.
    const double h = list.update(m, {}, {"Pay {amount}", std::string(60, 'x') + " {account}", "Go"}, {}, {}, 272);
    EXPECT_EQ(h, 26 + 28 + 44 + 28);
    const SkillListItem* shortChip = findItem(list, SkillListItem::Kind::kChip, 0);
    // "Pay" is 3 × 6.25 = 18.75 wide, rounded up to 19.
    expectRect(shortChip->frame, {6 + 26 + 19, 30, 6 * 5.5 + 12, 20});
    const SkillListItem* longText = findItem(list, SkillListItem::Kind::kStepText, 1);
    // The room kept for the "account" chip beside a long step: 39 for its text, 12 for its insets
    // and a gap of 6, so 57, which leaves the step's text 272 - 26 - 57 = 189.
    const double reserve = std::ceil(7 * 5.5) + 12 + 6;
    expectRect(longText->frame, {26, 54 + 5, 272 - 26 - reserve, 34});
    // A long step's chip stands at the right edge, at 221 to 272, while a short step's chip
    // follows its text directly.
    EXPECT_EQ(findItem(list, SkillListItem::Kind::kChip, 1)->frame.x, 6 + 272 - reserve);
    // The tooltip keeps the step as it was written, braces included, though the text shown is just
    // "Pay".
    EXPECT_EQ(findItem(list, SkillListItem::Kind::kStepText, 0)->tooltip, "Pay {amount}");
    EXPECT_EQ(countItems(list, SkillListItem::Kind::kSeparator), 2);
  }
  {
    SCOPED_TRACE("a placeholder chip is never wider than 0.4 W");
    SkillList list;
    list.update(m, {}, {"Use {" + std::string(80, 'p') + "}"}, {}, {}, 272);
    // Eighty letters would need 440 points and the insets; the limit is 0.4 × 272 = 108.8.
    EXPECT_NEAR(findItem(list, SkillListItem::Kind::kChip)->frame.width, 0.4 * 272, 1e-9);
  }
  {
    SCOPED_TRACE("four facts of six, a long one cut at 50");
    SkillList list;
    const double h = list.update(m, {}, {}, {}, {"a", std::string(400, 'f'), "c", "d", "e", "f"}, 272);
    // The first four facts are kept, so "e" and "f" are left out of the height as well.
    EXPECT_EQ(countItems(list, SkillListItem::Kind::kFactText), 4);
    EXPECT_EQ(findItem(list, SkillListItem::Kind::kFactText, 1)->frame.height, 52);
    // 26 + 30 + three facts of ceil(15) + 2 + 6 and one of 50 + 2 + 6.
    EXPECT_EQ(h, 26 + 30 + 3 * 23 + 58);
  }
}

TEST(PixelLoader, CountsSecondsThenMinutes) {
  struct Case {
    double seconds;
    const char* text;
  };
  // The form is chosen before rounding: 59.96 is below 60, so it stays in seconds and then rounds
  // up to "60.0s".
  for (const Case& c : std::vector<Case>{{5, "5.0s"}, {59.96, "60.0s"}, {60, "1m 0.0s"}, {125, "2m 5.0s"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PixelLoader::counterText(c.seconds), c.text);
  }
  FakeMainLoop loop;
  FixedMeasurer m;
  // The loader reads the loop's clock, so the counter moves with the virtual time.
  PixelLoader loader(loop.clock());
  loader.start(m, "ab");
  const double narrow = loader.contentWidth();
  loader.start(m, "abcd");
  // A second start replaces the text. Its two extra letters are 6.5 wide each, and the rest of the
  // width does not change.
  EXPECT_EQ(loader.contentWidth() - narrow, 13);
  loop.advance(seconds(2));
  loader.stop();
  loop.advance(seconds(2));
  // Stopping freezes the counter: it shows the two seconds before stop and not the two after.
  EXPECT_EQ(loader.counterText(), "2.0s");
}

}  // namespace
}  // namespace orvanel::app
