// The pill on virtual time: widths, the idle timeline with the speaking clock and linger,
// pins, the notch hover and screen changes, sounds, the spring, levels, lobes and typing.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "app/draw/fake_screens.h"
#include "app/presence/glow_pill.h"
#include "app/presence/notice_panel.h"
#include "app/draw/layer_renderer.h"
#include "app/shell/recording_seams.h"
#include "app/surfaces/onboarding/onboarding.h"

namespace orvanel::app::presence {
namespace {

using ports::PillMode;

// The two top areas leave a gap from x 656 to 856, so the housing is 200 wide, 32 high and centred
// on x 756. Coordinates run upwards: the housing takes y 950 to 982. The positions expected in the
// housing tests follow from these numbers.
draw::Screen notchScreen() {
  draw::Screen screen = draw::plainScreen({0, 0, 1512, 982}, 1);
  screen.topSafeAreaInset = 32;
  screen.auxiliaryTopLeftArea = draw::Rect{0, 950, 656, 32};
  screen.auxiliaryTopRightArea = draw::Rect{856, 950, 656, 32};
  return screen;
}

// Drives a real GlowPill whose clock moves with the fake loop, and gathers its sounds, hover
// reports, submitted texts and cancels. make may run several times in one test: it builds a new
// pill but leaves these records and the loop as they are, so a test over a table has to clear what
// it compares.
class PillTest : public ::testing::Test {
 protected:
  // A pill on one screen; captions measure `charWidth` points per byte.
  void make(draw::Screen screen = draw::plainScreen({0, 0, 1280, 800}, 1), double charWidth = 3.4, bool reduce = false) {
    screens_ = std::make_unique<draw::FakeScreens>(std::vector<draw::Screen>{screen});
    // The log hands over every recorded call; the filter keeps the names of played sounds in
    // order, so that a test can compare the whole list.
    log_.sink = [this](const std::string& call, const Json& args) {
      if (call == "Sounds.play") sounds_.push_back(args[0].get<std::string>());
    };
    sink_ = std::make_unique<shell::RecordingSounds>(log_);
    GlowPillOptions options;
    // Bytes are counted, not glyphs, which keeps widths exact and free of fonts: "Hi" at 3.4
    // measures 6.8, and a UTF-8 ellipsis counts as three.
    options.measure = [charWidth](const std::string& text) { return charWidth * static_cast<double>(text.size()); };
    pill_ = std::make_unique<GlowPill>(loop_, *screens_, *sink_, host_, options);
    pill_->setReduceMotion(reduce);
    pill_->onHomeHover = [this](bool value) { hovers_.push_back(value); };
    // The frame is read when the pill asks for it, so a test can set or move homeFrame_ long after
    // make.
    pill_->homeHoverFrame = [this] { return homeFrame_; };
    pill_->onSubmit = [this](const std::string& text) { submits_.push_back(text); };
    pill_->onTypingCancelled = [this] { ++cancels_; };
  }
  // Queued work runs before the clock moves, so a timer it starts is counted from the beginning of
  // the wait and not from its end.
  void wait(double s) {
    loop_.runUntilIdle();
    loop_.advance(seconds(s));
  }
  // Animation keys and renders are asked for at a given time; the pill's own clock keeps them in
  // step with the animations it added.
  double now() const { return pill_->now(); }

  FakeMainLoop loop_;
  std::unique_ptr<draw::FakeScreens> screens_;
  shell::CallLog log_;
  std::unique_ptr<shell::RecordingSounds> sink_;
  HeadlessPanelHost host_;
  std::unique_ptr<GlowPill> pill_;
  std::vector<std::string> sounds_;
  std::vector<bool> hovers_;
  std::vector<std::string> submits_;
  int cancels_ = 0;
  std::optional<draw::Rect> homeFrame_;
};

// The width is the measured caption rounded up plus 82, held between 150 and 400: 100.5 gives 101
// + 82 = 183, 10.2 gives 93 and so 150, 500 gives 582 and so 400. An open typing field takes 400
// whatever the caption.
TEST_F(PillTest, WidthFollowsTheCaptionBetweenItsLimits) {
  struct Case {
    const char* name;
    // The caption set below is one byte long, so this width per byte is also the width of the
    // whole caption.
    double measured;
    bool typing;
    double width;
  };
  const Case cases[] = {
      {"below the minimum", 10.2, false, 150}, {"rounded up", 100.5, false, 183},
      {"above the maximum", 500, false, 400},  {"typing is the maximum", 10.2, true, 400},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make(draw::plainScreen({0, 0, 1280, 800}, 1), test.measured);
    pill_->set(PillMode::kListening, "x", GlowPill::kLinger);
    if (test.typing) pill_->openTyping();
    EXPECT_EQ(pill_->pillFrame().width, test.width);
    EXPECT_EQ(pill_->pillFrame().height, 44);
    // The pill is centred in a window 460 wide: a width of 183 starts at 138.5. With its bottom at
    // 98 and a height of 44 it ends at 142, 8 under the top of the 150 high window.
    EXPECT_EQ(pill_->pillFrame().x, (460 - test.width) / 2);
    EXPECT_EQ(pill_->pillFrame().y, 98);
  }
}

// A caption wider than the widest pill is cut at its head, as a running transcript is: the
// fixed captions the practice and the app show must fit whole.
TEST(PillCaptions, TheFixedCaptionsFitTheWidestPill) {
  for (const char* caption : {surfaces::kAskForMicrophone, surfaces::kMicrophoneFailed, surfaces::kPracticeTeachPin,
                              "Teaching \u00b7 tap Right Alt when you're done", "Hover here for Home",
                              "This is a practice conversation."}) {
    SCOPED_TRACE(caption);
    // This uses the real text measure, since the fixture's width per byte says nothing about drawn
    // text. The 82 repeats the room the pill adds to its caption; if that changes, this number has
    // to follow, or a caption could pass here and still be cut.
    EXPECT_LE(std::ceil(draw::measureTextWidth(caption, 13, true)) + 82, GlowPill::kMaxWidth);
  }
}

// At rest the pill covers the housing exactly: 200 by 32, at 150 - 32 = 118 in its window. The
// window hangs from the top of the screen, centred on the housing: x is 756 - 230 = 526 and y is
// 982 - 150 = 832.
TEST_F(PillTest, OnAHousingTheWidthIsTheHousingOrTheOpenRectangle) {
  make(notchScreen(), 200);
  pill_->prepare();
  EXPECT_EQ(pill_->pillFrame().width, 200);
  EXPECT_EQ(pill_->pillFrame().height, 32);
  EXPECT_EQ(pill_->pillFrame().y, 118);
  EXPECT_EQ(pill_->origin().x, 526);
  EXPECT_EQ(pill_->origin().y, 832);
  // The open size is fixed at 400 by 62, which is the housing's 32 plus 30 below it.
  pill_->set(PillMode::kWorking, "a long caption that would be wide", GlowPill::kLinger);
  EXPECT_TRUE(pill_->expanded());
  EXPECT_EQ(pill_->pillFrame().width, 400);
  EXPECT_EQ(pill_->pillFrame().height, 62);
}

// The hide is due when the reply audio has played out and the linger has passed. 96000 bytes count
// as 2 seconds, so a linger of 0.9 gives 2.9. A single byte is no whole sample; counted as 1/48000
// of a second it would already break the 1e-9 tolerance.
TEST_F(PillTest, IdleCaptionsFadeAfterTheSpeakingTimeAndTheLinger) {
  struct Case {
    const char* name;
    std::size_t speechBytes;
    std::optional<std::string> caption;
    double linger;
    std::optional<double> hideDue;
    // Going idle without a caption does not bring up a hidden pill, although a hide is still
    // scheduled.
    bool shownAtFirst;
  };
  const Case cases[] = {
      {"a caption lingers", 0, "Hi", 0.9, 0.9, true},
      {"after two seconds of reply audio", 96000, "Hi", 0.9, 2.9, true},
      {"a long linger", 96000, "Hi", 8, 10.0, true},
      {"no caption on a hidden pill", 0, std::nullopt, 0.9, 0.9, false},
      {"one byte of audio adds nothing", 1, "Hi", 0.9, 0.9, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make();
    pill_->speechAudio(ports::Audio(test.speechBytes));
    pill_->set(PillMode::kIdle, test.caption, test.linger);
    ASSERT_TRUE(pill_->hideDue());
    EXPECT_NEAR(*pill_->hideDue() - now(), *test.hideDue, 1e-9);
    EXPECT_EQ(pill_->shown(), test.shownAtFirst);
    wait(*test.hideDue - 0.1);
    EXPECT_EQ(pill_->shown(), test.shownAtFirst);
    // The last 0.1 before the hide and a fade of 0.26 end after 0.36, well inside this wait.
    wait(0.5);
    EXPECT_FALSE(pill_->shown());
    EXPECT_EQ(pill_->alpha(), 0);
    EXPECT_FALSE(pill_->animating());
  }
}

// The second set must call off the fade already running. The check falls at 1.3: after the old
// fade would have ended, and before the new linger runs out at 1.9.
TEST_F(PillTest, ACaptionReturningDuringAFadeOutKeepsThePillUp) {
  make();
  pill_->set(PillMode::kIdle, "Hi", GlowPill::kLinger);
  wait(1.0);  // the fade-out started at 0.9 and ends at 1.16
  pill_->set(PillMode::kIdle, "Again", GlowPill::kLinger);
  wait(0.3);
  EXPECT_TRUE(pill_->shown());
  EXPECT_EQ(pill_->alpha(), 1);
  EXPECT_EQ(pill_->captionText(), "Again");
}

// Twenty bytes at 10 each measure 200, and 82 more make 282. The text and the width are ready even
// though the pill stays hidden.
TEST_F(PillTest, CaptionChangesTextAndWidthButNeverShowsTheBill) {
  make(draw::plainScreen({0, 0, 1280, 800}, 1), 10);
  pill_->caption("twenty characters!!!");
  EXPECT_FALSE(pill_->shown());
  EXPECT_EQ(pill_->captionText(), "twenty characters!!!");
  EXPECT_EQ(pill_->pillFrame().width, 282);
}

// A pin is kept apart from the caption. It waits while work goes on, gives way to an idle caption
// for the linger, and then comes back instead of the fade-out.
TEST_F(PillTest, APinSurvivesDismissAndReturnsAfterTheLinger) {
  make();
  pill_->set(PillMode::kWorking, "Opening", GlowPill::kLinger);
  pill_->pin("Your task asks: which one?");
  EXPECT_EQ(pill_->captionText(), "Opening");
  EXPECT_STREQ(pill_->dotColor(), "ink50");
  EXPECT_EQ(pill_->pulsePeriod(), 0.9);
  // Dot and pulse turn to the pinned look as soon as the mode is idle, while the text is still the
  // passing "Done".
  pill_->set(PillMode::kIdle, "Done", GlowPill::kLinger);
  EXPECT_EQ(pill_->captionText(), "Done");
  EXPECT_STREQ(pill_->dotColor(), "red");
  EXPECT_EQ(pill_->pulsePeriod(), 2.4);
  wait(1);
  EXPECT_EQ(pill_->captionText(), "Your task asks: which one?");
  EXPECT_TRUE(pill_->shown());
  // Dismissing hides the pill but keeps the pin, so the next idle set brings it back once the
  // linger of 0.9 is over.
  pill_->dismiss();
  EXPECT_FALSE(pill_->shown());
  EXPECT_EQ(pill_->pinned(), "Your task asks: which one?");
  pill_->set(PillMode::kIdle, std::nullopt, GlowPill::kLinger);
  wait(1);
  EXPECT_TRUE(pill_->shown());
  EXPECT_EQ(pill_->captionText(), "Your task asks: which one?");
  EXPECT_EQ(pill_->pulsePeriod(), 2.4);
}

// The return to the pin belongs to the idle mode. Hearing begins before the 0.9 linger ends, so
// the restore must not fire later and overwrite the caption. A set without a caption keeps the
// former text, hence "transient".
TEST_F(PillTest, ARestoreIsDroppedWhenTheModeLeavesIdleFirst) {
  make();
  pill_->pin("first");
  pill_->set(PillMode::kIdle, "transient", GlowPill::kLinger);
  pill_->set(PillMode::kHearing, std::nullopt, GlowPill::kLinger);
  wait(2);
  EXPECT_EQ(pill_->captionText(), "transient");
}

// An unpin must not schedule a hide in either case: without a pin it has nothing to undo, and a
// hearing pill stays up until its mode changes.
TEST_F(PillTest, UnpinChangesNothingWithoutAPinAndLeavesAHearingPillAlone) {
  make();
  pill_->set(PillMode::kHearing, "Listening", GlowPill::kLinger);
  pill_->unpin();
  EXPECT_FALSE(pill_->hideDue());
  pill_->pin("kept");
  pill_->unpin();
  EXPECT_FALSE(pill_->pinned());
  EXPECT_EQ(pill_->captionText(), "Listening");
  EXPECT_FALSE(pill_->hideDue());
}

// The pointer has to rest on the housing for a while: 0.2 seconds are too short, 0.5 are enough.
// After that the pill and the home frame together hold the hover, and it ends when the pointer is
// in neither.
TEST_F(PillTest, HoverOverTheHousingOpensAndTheHomeFrameKeepsItOpen) {
  make(notchScreen(), 3.4);
  pill_->prepare();
  EXPECT_TRUE(sounds_.empty());
  screens_->setPointer({756, 970});
  wait(0.2);
  EXPECT_FALSE(pill_->expanded());
  wait(0.3);
  EXPECT_TRUE(pill_->expanded());
  EXPECT_FALSE(pill_->ignoresMouse());
  EXPECT_EQ(hovers_, std::vector<bool>{true});
  homeFrame_ = draw::Rect{546, 360, 420, 560};
  // This point is inside the home frame but below the pill. The pill stays open, yet its window
  // lets the mouse through again, because the pointer is no longer on it.
  screens_->setPointer({756, 700});
  wait(1);
  EXPECT_TRUE(pill_->expanded());
  EXPECT_TRUE(pill_->ignoresMouse());
  screens_->setPointer({100, 100});
  wait(1);
  EXPECT_FALSE(pill_->expanded());
  EXPECT_EQ(hovers_, (std::vector<bool>{true, false}));
  EXPECT_EQ(sounds_, (std::vector<std::string>{"notchOpen", "notchClose"}));
}

// The end of the hover is still reported, so the home panel can go, but a pin needs the open pill
// to show its text.
TEST_F(PillTest, HoverClosingOnAPinnedPillKeepsItExpanded) {
  make(notchScreen(), 3.4);
  pill_->prepare();
  pill_->pin("Waiting for you");
  screens_->setPointer({756, 970});
  wait(0.5);
  screens_->setPointer({100, 100});
  wait(1);
  EXPECT_EQ(hovers_.back(), false);
  EXPECT_TRUE(pill_->expanded());
}

// The mode decides what a new kind of screen does to the pill. On a housing a collapsed pill still
// counts as shown, so an idle pill that gains one goes from hidden to shown. Without a housing
// nothing is ever expanded.
TEST_F(PillTest, ScreenChangesTurnThePillIntoTheOtherKind) {
  struct Case {
    const char* name;
    bool startWithHousing;
    PillMode mode;
    bool shown, expanded;
  };
  const Case cases[] = {
      {"losing the housing while idle dismisses", true, PillMode::kIdle, false, false},
      {"losing the housing while working fades in", true, PillMode::kWorking, true, false},
      {"gaining a housing while idle collapses", false, PillMode::kIdle, true, false},
      {"gaining a housing while working expands", false, PillMode::kWorking, true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const draw::Screen plain = draw::plainScreen({0, 0, 1512, 982}, 1);
    make(test.startWithHousing ? notchScreen() : plain, 3.4);
    pill_->prepare();
    if (test.mode != PillMode::kIdle) pill_->set(test.mode, "x", GlowPill::kLinger);
    // The records outlive make, so reports from the case before would otherwise be compared too.
    hovers_.clear();
    screens_->setScreens({test.startWithHousing ? plain : notchScreen()});
    wait(0.06);
    EXPECT_EQ(pill_->notch(), !test.startWithHousing);
    EXPECT_EQ(pill_->shown(), test.shown);
    EXPECT_EQ(pill_->expanded(), test.expanded);
    // A screen change reports the hover as ended exactly once, even when no hover had begun.
    EXPECT_EQ(hovers_, std::vector<bool>{false});
  }
}

TEST_F(PillTest, TheHoverPollRunsOnlyWhileThereIsSomethingToHover) {
  // At rest (hidden, no housing) the pill keeps no timer at all: it costs the loop nothing.
  struct Case {
    const char* name;
    bool housing;
    std::function<void()> act;
    bool polling;
    // The hover poll counts as one timer, as the housing at rest shows; a working pill needs one
    // more.
    std::size_t timers;
  };
  const draw::Screen plain = draw::plainScreen({0, 0, 1512, 982}, 1);
  const Case cases[] = {
      {"hidden after prepare", false, [] {}, false, 0},
      {"on screen while working", false,
       [this] { pill_->set(PillMode::kWorking, "x", GlowPill::kLinger); }, true, 2},
      {"dismissed", false,
       [this] {
         pill_->set(PillMode::kWorking, "x", GlowPill::kLinger);
         pill_->dismiss();
       },
       false, 0},
      {"an idle caption that faded out", false,
       [this] {
         pill_->set(PillMode::kIdle, "Hi", GlowPill::kLinger);
         wait(3);
       },
       false, 0},
      {"a housing at rest", true, [] {}, true, 1},
      {"a housing that appears on a hidden pill", false,
       [&, this] { screens_->setScreens({notchScreen()}); }, true, 1},
      {"a housing that goes away at rest", true,
       [&, this] {
         screens_->setScreens({plain});
         wait(0.1);
       },
       false, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make(test.housing ? notchScreen() : plain, 3.4);
    pill_->prepare();
    // The action runs after prepare, so each case starts from a settled pill on its first screen.
    test.act();
    loop_.runUntilIdle();
    EXPECT_EQ(pill_->polling(), test.polling);
    // The loop is shared by the cases, so this also proves that a replaced pill leaves no timer
    // behind: "dismissed" expects 0 right after a case that ended with 2.
    EXPECT_EQ(loop_.timerCount(), test.timers);
  }
}

// Sounds follow the opening and closing of the pill, not the calls: dismissing a pill at rest is
// silent, going from listening to hearing does not open it again, and a second dismiss adds
// nothing.
TEST_F(PillTest, SoundsPlayOnlyOnRealChanges) {
  make(notchScreen(), 3.4);
  pill_->prepare();
  pill_->dismiss();
  EXPECT_TRUE(sounds_.empty());
  pill_->set(PillMode::kListening, "a", GlowPill::kLinger);
  pill_->set(PillMode::kHearing, "b", GlowPill::kLinger);
  pill_->dismiss();
  pill_->dismiss();
  EXPECT_EQ(sounds_, (std::vector<std::string>{"notchOpen", "notchClose"}));
}

// The spring shows up as two animations, of size and of position, on the first sublayer. Both must
// be there, since one alone would let the shape drift from its place while it grows.
TEST_F(PillTest, TheSpringRunsOnlyForRealNotchChangesWithMotion) {
  struct Case {
    const char* name;
    bool housing, reduce;
    bool sprung;
  };
  const Case cases[] = {
      {"an expansion springs", true, false, true},
      {"not under reduced motion", true, true, false},
      {"not without a housing", false, false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make(test.housing ? notchScreen() : draw::plainScreen({0, 0, 1512, 982}, 1), 3.4, test.reduce);
    // The first layout and an unchanged one add nothing.
    EXPECT_TRUE(pill_->canvas().sublayers()[0]->animationKeys(now()).empty());
    pill_->prepare();
    EXPECT_TRUE(pill_->canvas().sublayers()[0]->animationKeys(now()).empty());
    pill_->set(PillMode::kWorking, "x", GlowPill::kLinger);
    const std::vector<std::string> keys = pill_->canvas().sublayers()[0]->animationKeys(now());
    const bool sprung = std::find(keys.begin(), keys.end(), "notch-size") != keys.end() &&
                        std::find(keys.begin(), keys.end(), "notch-position") != keys.end();
    EXPECT_EQ(sprung, test.sprung);
  }
}

// The target is (magnitude - 0.015) * 5, held between 0 and 1, for 16-bit little-endian samples.
// The bytes cc 04 are 1228, or 0.0375 of full scale, which gives 0.112. Full scale gives far more
// than 1 and is cut to 1; silence falls below 0 and is raised to 0.
TEST_F(PillTest, MicrophoneChunksSetTheTargetOnlyWhileHearing) {
  struct Case {
    const char* name;
    PillMode mode;
    std::vector<unsigned> bytes;
    float target;
  };
  const Case cases[] = {
      {"silence", PillMode::kHearing, std::vector<unsigned>(4800, 0), 0},
      {"full-scale square wave", PillMode::kHearing, {0xff, 0x7f, 0x00, 0x80}, 1},
      {"one byte is ignored", PillMode::kHearing, {0xff}, 0.5f},
      {"three bytes are one sample", PillMode::kHearing, {0x00, 0x80, 0x00}, 1},
      {"a quiet sample", PillMode::kHearing, {0xcc, 0x04}, (1228.0f / 32768.0f - 0.015f) * 5},
      {"listening ignores chunks", PillMode::kListening, {0xff, 0x7f}, 0.5f},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make();
    // Starting from 0.5, which is neither limit, tells an ignored chunk from one that set 0 or 1.
    // Setting the mode again leaves the target alone, so 0.5 is what an ignored chunk must leave.
    pill_->set(PillMode::kHearing, std::nullopt, GlowPill::kLinger);
    pill_->micAudio({std::byte{0xb8}, std::byte{0x0e}});  // 3768 / 32768 gives a target of 0.5
    ASSERT_NEAR(pill_->target(), 0.5f, 0.01f);
    pill_->set(test.mode, std::nullopt, GlowPill::kLinger);
    ports::Audio audio;
    for (unsigned b : test.bytes) audio.push_back(static_cast<std::byte>(b));
    pill_->micAudio(audio);
    EXPECT_NEAR(pill_->target(), test.target, 0.01f);
  }
}

// With a caption measure of 0 the pill is at its least width, 150, and its middle is at 75. The
// clock stands still here, so the numbers depend on the count of steps alone.
TEST_F(PillTest, LevelRisesQuicklyAndFallsSlowlyAndTheBeamGathersTheLobes) {
  make(draw::plainScreen({0, 0, 1280, 800}, 1), 0);
  pill_->set(PillMode::kWorking, "x", GlowPill::kLinger);  // one step at its layout
  pill_->tick();
  pill_->tick();
  // Three steps have run, one in set and two ticks. Each closes 0.45 of the gap to a working
  // target of 0.45, which makes 0.375; the beam closes 0.08 of its gap to 1, which makes 0.221.
  EXPECT_NEAR(pill_->level(), 0.45 * (1 - std::pow(0.55, 3)), 1e-4);
  EXPECT_NEAR(pill_->beam(), 1 - std::pow(0.92, 3), 1e-4);
  for (const auto& lobe : pill_->lobes()) {
    EXPECT_EQ(lobe.opacity, 0.85);
    EXPECT_GE(lobe.frame.height, 22);
    EXPECT_LE(lobe.frame.height, 22 + 18 * pill_->level());
    EXPECT_DOUBLE_EQ(lobe.frame.y, -lobe.frame.height);
  }
  // After 200 more steps the beam's remaining gap, 0.92 to the power 203, is far below the
  // tolerance, so the lobes have gathered completely.
  for (int i = 0; i < 200; ++i) pill_->tick();
  // Gathered at the beam's centre, which stands at the middle at t = 0.
  for (const auto& lobe : pill_->lobes()) EXPECT_NEAR(lobe.frame.x + lobe.frame.width / 2, 75, 0.01);
  const float before = pill_->level();
  pill_->set(PillMode::kSpeaking, std::nullopt, GlowPill::kLinger);  // one step towards 0
  // Falling closes just 0.08 of the gap in a step, against 0.45 when rising.
  EXPECT_NEAR(pill_->level(), before * 0.92, 1e-5);
  EXPECT_EQ(pill_->lobes()[0].opacity, 0.55);
}

TEST_F(PillTest, LobesRestSpreadAndHideOnACollapsedPill) {
  make(draw::plainScreen({0, 0, 1280, 800}, 1), 0);
  pill_->set(PillMode::kListening, "x", GlowPill::kLinger);
  const std::vector<GlowPill::LobeState> lobes = pill_->lobes();
  ASSERT_EQ(lobes.size(), 5u);
  for (std::size_t i = 0; i < lobes.size(); ++i) {
    // At rest the five centres split the 120 between margins of 15 evenly: 27, 51, 75, 99 and 123.
    // A lobe is 45.6 wide, more than the 24 from one centre to the next, so neighbours overlap.
    EXPECT_NEAR(lobes[i].frame.x + lobes[i].frame.width / 2, 15 + 120 * (i + 0.5) / 5, 1e-9);
    EXPECT_NEAR(lobes[i].frame.width, 24 * 1.9, 1e-9);
  }
  make(notchScreen(), 0);
  pill_->prepare();
  for (int i = 0; i < 5; ++i) pill_->tick();
  for (const auto& lobe : pill_->lobes()) EXPECT_EQ(lobe.opacity, 0);
}

// control says whether the pill took the field's command; false leaves it to the field, as with
// "moveLeft:". Typing also needs the window to be key and to accept the mouse, and closing it
// gives the key state back.
TEST_F(PillTest, TypingCommandsSubmitTrimmedTextOrCancel) {
  make();
  pill_->set(PillMode::kListening, "Listening\u2026", GlowPill::kLinger);
  pill_->openTyping();
  EXPECT_TRUE(pill_->isTyping());
  EXPECT_FALSE(pill_->ignoresMouse());
  EXPECT_TRUE(host_.key);
  const std::vector<std::string> hidden = pill_->hiddenElements();
  for (const char* name : {"dot", "hairline", "label"}) EXPECT_NE(std::find(hidden.begin(), hidden.end(), name), hidden.end());
  for (const char* name : {"input", "send"}) EXPECT_EQ(std::find(hidden.begin(), hidden.end(), name), hidden.end());

  // Return on a blank field is taken but sends nothing and leaves the field open.
  pill_->setFieldText(" \n ");
  EXPECT_TRUE(pill_->control("insertNewline:"));
  EXPECT_TRUE(pill_->isTyping());
  EXPECT_TRUE(submits_.empty());
  // Blanks are trimmed at the ends only; the line break inside the text stays.
  pill_->setFieldText("  book a table\nfor two  ");
  EXPECT_TRUE(pill_->control("insertNewline:"));
  EXPECT_EQ(submits_, std::vector<std::string>{"book a table\nfor two"});
  EXPECT_FALSE(pill_->isTyping());
  EXPECT_FALSE(host_.key);

  pill_->openTyping();
  EXPECT_TRUE(pill_->fieldText().empty());
  EXPECT_TRUE(pill_->control("cancelOperation:"));
  EXPECT_EQ(cancels_, 1);
  EXPECT_FALSE(pill_->control("moveLeft:"));
  pill_->openTyping();
  // A dismiss closes the field without counting as a cancel, so cancels_ stays at 1. Closing
  // typing once more afterwards does nothing.
  pill_->dismiss();
  EXPECT_EQ(cancels_, 1);
  EXPECT_FALSE(pill_->isTyping());
  EXPECT_FALSE(pill_->shown());
  pill_->closeTyping();
  // Three openings and one submission make a sound; the blank return, the cancel and the dismiss
  // are silent.
  EXPECT_EQ(sounds_, (std::vector<std::string>{"typeOpen", "send", "typeOpen", "typeOpen"}));
}

// The three screens place the pill differently: under the top of the screen, under a visible frame
// that ends 32 lower, and open on a housing. The notice has to keep below it on each.
TEST_F(PillTest, ANoticeNeverCoversTheOpenTypingField) {
  draw::Screen shorter = draw::plainScreen({0, 0, 1512, 982}, 1);
  shorter.visibleFrame = {0, 0, 1512, 950};
  for (const draw::Screen& screen : {draw::plainScreen({0, 0, 1280, 800}, 1), shorter, notchScreen()}) {
    SCOPED_TRACE(screen.frame.width);
    make(screen);
    pill_->prepare();
    pill_->openTyping();
    // Gives opening animations time to end before the frames are compared.
    wait(1);
    const draw::Rect frame = pill_->pillFrame();
    const double pillBottom = pill_->origin().y + frame.y;
    HeadlessPanelHost noticeHost;
    Panel notice(loop_, *screens_, noticeHost, [](const std::string&) { return 3; });
    notice.show("Microphone", "The microphone didn't start.");
    // Coordinates run upwards, so the notice's top is its origin plus its height, and it may touch
    // the pill's bottom edge but not pass it.
    EXPECT_LE(notice.origin().y + Panel::kHeight, pillBottom);
    pill_->dismiss();
  }
}

// The hide falls due at 0.9 while the field is open and is skipped. Submitting closes the field
// but must not bring that old hide back, or the pill would vanish just as the answer is awaited.
TEST_F(PillTest, AFadeOutDueWhileTypingLeavesThePillUp) {
  make();
  pill_->set(PillMode::kIdle, "Hi", GlowPill::kLinger);
  pill_->openTyping();
  pill_->set(PillMode::kIdle, "Hi", GlowPill::kLinger);  // the owner's set while typing
  wait(2);
  EXPECT_TRUE(pill_->shown());
  pill_->submitTypedText("hello");
  wait(2);
  EXPECT_TRUE(pill_->shown());
}

// The pill is built by hand because make has no way to switch windows off. Even on a screen with a
// housing it then reports no notch and starts no poll, and neither a mode nor typing makes the
// window visible or key.
TEST_F(PillTest, APassivePillNeverShowsItsWindow) {
  screens_ = std::make_unique<draw::FakeScreens>(std::vector<draw::Screen>{notchScreen()});
  sink_ = std::make_unique<shell::RecordingSounds>(log_);
  GlowPillOptions options;
  options.presentsWindows = false;
  options.measure = [](const std::string&) { return 0.0; };
  pill_ = std::make_unique<GlowPill>(loop_, *screens_, *sink_, host_, options);
  EXPECT_FALSE(pill_->notch());
  pill_->prepare();
  EXPECT_FALSE(pill_->polling());
  pill_->set(PillMode::kListening, "x", GlowPill::kLinger);
  pill_->openTyping();
  EXPECT_FALSE(host_.visible);
  EXPECT_FALSE(host_.key);
}

// Without a housing the edge is the top of the visible frame less a margin of 8 and the height of
// 44: 1000 - 52 = 948. With one it is the screen's top less the open height: 982 - 62 = 920.
TEST(PillBottomEdge, IsTheOpenPillsBottomOnAHousingElseUnderTheMargin) {
  draw::Screen plain = draw::plainScreen({0, 0, 1440, 1024}, 1);
  plain.visibleFrame = {0, 0, 1440, 1000};
  EXPECT_EQ(GlowPill::bottomEdge(plain), 948);
  EXPECT_EQ(GlowPill::bottomEdge(notchScreen()), 920);
}

// Reads one pixel of an ARGB32 image, unpremultiplied, as R, G, B, A.
std::array<int, 4> pixel(cairo_surface_t* image, int x, int y) {
  // Rows are found by the stride, as cairo may pad them beyond four bytes a pixel.
  const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  std::uint32_t value;
  std::memcpy(&value, row + x * 4, 4);
  const int a = value >> 24;
  // Cairo stores colours multiplied by alpha, so each is divided out again: 100 at alpha 200
  // becomes 127. Alpha 0 would divide by zero and yields 0; the limit of 255 catches rounding
  // above the range.
  const auto channel = [a](int premultiplied) { return a == 0 ? 0 : std::min(255, premultiplied * 255 / a); };
  return {channel((value >> 16) & 0xff), channel((value >> 8) & 0xff), channel(value & 0xff), a};
}

TEST_F(PillTest, SnapshotsAreTransparentWhileHiddenAndShowTheDotAndGlass) {
  make(draw::plainScreen({0, 0, 1280, 800}, 1), 0);
  const auto hidden = pill_->snapshotPNG();
  ASSERT_TRUE(hidden);
  pill_->set(PillMode::kListening, "x", GlowPill::kLinger);
  draw::Layer& canvas = pill_->canvas();
  const std::shared_ptr<draw::Image> image = draw::renderCanvas(canvas, 460, 150, 2, true, false, now());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 920);
  EXPECT_EQ(image->height(), 300);
  // At scale 2, counted from the top, the pill covers x 310 to 610 and y 16 to 104. This point
  // lies on its middle line, 20 points in from the right end, where the dot is.
  EXPECT_EQ(pixel(image->surface(), 570, 60), (std::array<int, 4>{255, 95, 87, 255}));
  const auto glass = pixel(image->surface(), 382, 36);
  // The glass is blended, so it gets lower bounds instead of exact values: light in each colour
  // and mostly opaque.
  for (int c = 0; c < 3; ++c) EXPECT_GE(glass[c], 200);
  EXPECT_GE(glass[3], 170);
  EXPECT_EQ(pixel(image->surface(), 20, 20)[3], 0);
  const std::shared_ptr<draw::Image> blank = draw::renderCanvas(canvas, 460, 150, 2, false, false, now());
  // Steps of 7 pixels are far smaller than the pill's 300 by 88, so a pill drawn by mistake could
  // not slip between the samples.
  for (int y = 0; y < 300; y += 7)
    for (int x = 0; x < 920; x += 7) ASSERT_EQ(pixel(blank->surface(), x, y)[3], 0);
}

}  // namespace
}  // namespace orvanel::app::presence
