// The right-key gestures on the fake loop: every gesture case as one table of timed events,
// the posting of tap reports, the trust line and the listener's install retry.
#include "app/presence/right_command_tap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "platform/input/modifier_keys.h"

namespace orvanel::app::presence {
namespace {

using platform::input::InputHandler;
using platform::input::InputListener;
using platform::input::ModifierKeys;

// A listener that refuses its first `refusals` installs; the test hands events to the
// handler it was given.
class FakeListener final : public InputListener {
 public:
  // With the default of zero refusals the first install is accepted, so a test reaches the retry
  // path only by asking for it.
  explicit FakeListener(int refusals = 0) : refusals_(refusals) {}
  bool install(InputHandler handler) override {
    // A refused attempt uses up one refusal and drops the handler it was offered, so handler_
    // stays empty. With refusals at 2, the first two attempts return false and the third stores
    // its handler.
    if (refusals_ > 0) {
      --refusals_;
      return false;
    }
    handler_ = std::move(handler);
    return true;
  }
  // Read from the handler instead of a separate flag, so it cannot disagree with what install()
  // stored.
  bool installed() const override { return static_cast<bool>(handler_); }
  // The retry test expects this exact text at the end of its trace line, so the two must change
  // together.
  std::string unavailableReason() const override { return "no display: DISPLAY is not set"; }
  // Needs an accepted install first, since handler_ is empty until then. The handler runs inside
  // this call, not through the loop.
  void deliver(const InputEvent& event) { handler_(event); }

 private:
  int refusals_;
  InputHandler handler_;
};

// Plays the part of the app's own windows as an event source. Unlike FakeListener it accepts every
// install, and a later handler replaces the earlier one.
class FakeLocalMonitor final : public LocalInputMonitor {
 public:
  void install(InputHandler handler) override { handler_ = std::move(handler); }
  void deliver(const InputEvent& event) { handler_(event); }

 private:
  InputHandler handler_;
};

// Writes points as "x,y x,y" in default stream formatting, so 103.0 becomes "103" and 103.5 stays
// "103.5". The expected reports are compared as text and rely on this form.
std::string pointsText(const std::vector<ports::Point>& points) {
  std::ostringstream text;
  for (std::size_t i = 0; i < points.size(); ++i)
    text << (i ? " " : "") << points[i].x << "," << points[i].y;
  return text.str();
}

// Wires a tap to the fakes and turns its callbacks into lines such as "tap@200". The seams and
// callbacks hold the address of the harness or its members, so a harness has to stay where it was
// built.
struct Harness {
  explicit Harness(int refusals = 0, bool withUndo = true) {
    auto made = std::make_unique<FakeListener>(refusals);
    // The raw pointer is taken before ownership moves into the seams and then the tap. It is not
    // to be used once the tap has been reset.
    listener = made.get();
    RightCommandTap::Seams seams;
    seams.loop = &loop;
    seams.trace = [this](std::string_view line) { traces.emplace_back(line); };
    // Reads the member at call time, so a test can set trusted after construction, as long as it
    // does so before start().
    seams.accessibilityTrusted = [this] { return trusted; };
    seams.listener = std::move(made);
    seams.localMonitor = &local;
    tap = std::make_unique<RightCommandTap>(std::move(seams));
    // The callbacks below copy this lambda because the local one is gone when the constructor
    // returns.
    const auto record = [this](const std::string& what) {
      // The stamp is the loop's clock, not the event's own time. play() moves both together, while
      // a test that calls handle() directly without advancing the loop sees "@0".
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(loop.clock().monotonicNow())
              .count();
      reports.push_back(what + "@" + std::to_string(ms));
    };
    tap->onTap = [record] { record("tap"); };
    // Leaving the callback unset is a case of its own: the second tap of a double is then reported
    // as "tap" before "double", where "undo" would otherwise stand.
    if (withUndo) tap->onUndoTap = [record] { record("undo"); };
    tap->onDoubleTap = [record] { record("double"); };
    tap->onTeachTap = [record] { record("teach"); };
    // The answer can change in the middle of a stroke: after "refuse" the next drag gets false and
    // the stroke is cancelled.
    tap->drawingAllowed = [this] { return allowDrawing; };
    tap->onDrawStart = [record] { record("start"); };
    tap->onDraw = [record](const std::vector<ports::Point>& points) {
      record("draw " + pointsText(points));
    };
    tap->onDrawEnd = [record](const std::vector<ports::Point>& points) {
      record("end " + pointsText(points));
    };
    tap->onDrawCancelled = [record] { record("cancelled"); };
  }

  // loop and local are declared before tap so that they outlive it; members are destroyed in
  // reverse order, and the tap was given pointers to both.
  FakeMainLoop loop;
  FakeListener* listener = nullptr;
  FakeLocalMonitor local;
  std::unique_ptr<RightCommandTap> tap;
  std::vector<std::string> traces;
  std::vector<std::string> reports;
  bool trusted = true;
  bool allowDrawing = true;
};

// A script of "MS:ACTION" words. Actions: rcmd+ rcmd- ropt+ ropt- shift+ shift- opt+ opt-
// (modifier keys), key (a letter), scroll, rclick, ldown@X,Y, lup@X,Y, drag@X,Y, disabled, and
// refuse (drawingAllowed answers false from then on). Flags follow the modifier keys held.
void play(Harness& harness, const std::string& script) {
  using platform::input::kOptionKeyCode;
  using platform::input::kRightCommandKeyCode;
  using platform::input::kRightOptionKeyCode;
  using platform::input::kShiftKeyCode;
  // Kept across the whole script, so a mouse event sent while right Command is down carries its
  // flag too.
  ModifierKeys keys;
  // The last position given also lasts: an action without "@X,Y" is sent with the pointer where it
  // was.
  draw::Point pointer;
  std::istringstream words(script);
  std::string word;
  std::int64_t now = 0;
  while (words >> word) {
    const auto colon = word.find(':');
    const std::int64_t at = std::stoll(word.substr(0, colon));
    std::string action = word.substr(colon + 1);
    // Script times are absolute, so the loop moves by the gap to the previous word and words must
    // be in time order. Advancing before delivery lets timers that fall due in the gap run ahead
    // of the event.
    harness.loop.advance(std::chrono::milliseconds(at - now));
    now = at;
    if (const auto sign = action.find('@'); sign != std::string::npos) {
      const std::string place = action.substr(sign + 1);
      const auto comma = place.find(',');
      pointer = draw::Point{std::stod(place.substr(0, comma)), std::stod(place.substr(comma + 1))};
      action = action.substr(0, sign);
    }
    InputEvent event;
    event.timeMs = static_cast<std::uint32_t>(at);
    const auto modifier = [&](std::int64_t code, bool down) {
      // The key state changes before the flags are read below, so a press already carries its own
      // flag and a release no longer does. The type is the same for both, so the flags are what
      // tells them apart.
      down ? keys.press(code) : keys.release(code);
      event.type = InputEventType::kFlagsChanged;
      event.keyCode = code;
    };
    // Changes the answer without sending an event, which is why a stroke under way goes on until
    // the next drag asks again.
    if (action == "refuse") {
      harness.allowDrawing = false;
      continue;
    }
    if (action == "rcmd+" || action == "rcmd-")
      modifier(kRightCommandKeyCode, action.back() == '+');
    if (action == "ropt+" || action == "ropt-") modifier(kRightOptionKeyCode, action.back() == '+');
    if (action == "shift+" || action == "shift-") modifier(kShiftKeyCode, action.back() == '+');
    if (action == "opt+" || action == "opt-") modifier(kOptionKeyCode, action.back() == '+');
    if (action == "key") event.type = InputEventType::kKeyDown;
    if (action == "scroll") event.type = InputEventType::kScrollWheel;
    if (action == "rclick") event.type = InputEventType::kRightMouseDown;
    if (action == "ldown") event.type = InputEventType::kLeftMouseDown;
    if (action == "lup") event.type = InputEventType::kLeftMouseUp;
    if (action == "drag") event.type = InputEventType::kLeftMouseDragged;
    if (action == "disabled") event.type = InputEventType::kTapDisabledByUserInput;
    event.flags = keys.flags();
    event.location = pointer;
    harness.listener->deliver(event);
    // Tap reports are posted to the loop. Running them here stamps them with the time of the event
    // that caused them, and lets the reports of the last word run at all.
    harness.loop.runUntilIdle();
  }
}

// A hold of 349 ms is a tap and one of 350 ms is not. The double-tap window runs from release to
// release: 100 to 450 is 350 ms and doubles, 100 to 460 is 360 ms and does not. A double uses up
// the window, so a third tap 200 ms later is a plain tap. A press of the same key 50 ms after its
// release is a bounce, while a gap of 100 ms counts as a new press.
TEST(RightCommandTap, RecognizesEveryGestureFromTimedEvents) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> reports;
    // Comes last with a default, so a row names it only to turn the undo callback off.
    bool withUndo = true;
  };
  // The stroke rows pin the drag distances. From the anchor 100,100 a drag to 102,100 is 2 points
  // away and starts nothing; 103,100 is 3 away and starts the stroke with both points. Going on to
  // 103.5,100 adds no point, yet "draw" is reported again with the same list. When the button went
  // down before right Command there is no anchor, so the first drag, to 7,5, starts a stroke
  // holding just that point.
  const Case cases[] = {
      {"a quick tap", "0:rcmd+ 200:rcmd-", {"tap@200"}},
      {"a press held just under the limit", "0:rcmd+ 349:rcmd-", {"tap@349"}},
      {"a press held 0.35 s", "0:rcmd+ 350:rcmd-", {}},
      {"two taps released 0.3 s apart",
       "0:rcmd+ 100:rcmd- 300:rcmd+ 400:rcmd-",
       {"tap@100", "undo@400", "double@400"}},
      {"a double tap without an undo toggles back with a second tap",
       "0:rcmd+ 100:rcmd- 300:rcmd+ 400:rcmd-",
       {"tap@100", "tap@400", "double@400"},
       false},
      {"two taps released 0.35 s apart still double",
       "0:rcmd+ 100:rcmd- 350:rcmd+ 450:rcmd-",
       {"tap@100", "undo@450", "double@450"}},
      {"two taps released 0.36 s apart",
       "0:rcmd+ 100:rcmd- 360:rcmd+ 460:rcmd-",
       {"tap@100", "tap@460"}},
      {"three quick taps",
       "0:rcmd+ 100:rcmd- 200:rcmd+ 300:rcmd- 400:rcmd+ 500:rcmd-",
       {"tap@100", "undo@300", "double@300", "tap@500"}},
      {"Shift held at the press", "0:shift+ 50:rcmd+ 150:rcmd- 200:shift-", {}},
      {"Shift pressed and released during the press", "0:rcmd+ 50:shift+ 100:shift- 150:rcmd-", {}},
      {"a letter typed while held", "0:rcmd+ 50:key 150:rcmd-", {}},
      {"a scroll while held", "0:rcmd+ 50:scroll 150:rcmd-", {}},
      {"a right click while held", "0:rcmd+ 50:rclick 150:rcmd-", {}},
      {"a click without a drag", "0:rcmd+ 50:ldown@10,10 100:lup@10,10 150:rcmd-", {}},
      {"a stroke from the anchor, ended by the key's release",
       "0:rcmd+ 50:ldown@100,100 100:drag@101,101 150:drag@102,100 200:drag@103,100 "
       "250:drag@103.5,100 "
       "300:rcmd- 350:lup@103.5,100",
       {"start@200", "draw 100,100 103,100@200", "draw 100,100 103,100@250",
        "end 100,100 103,100@300"}},
      {"a stroke ended by the left button's release",
       "0:rcmd+ 50:ldown@0,0 100:drag@0,5 150:lup@0,5 200:rcmd-",
       {"start@100", "draw 0,0 0,5@100", "end 0,0 0,5@150"}},
      {"right Command pressed while the left button is already down and dragging",
       "0:ldown@5,5 50:drag@6,5 100:rcmd+ 150:drag@7,5 200:drag@7.5,5 250:rcmd-",
       {"start@150", "draw 7,5@150", "draw 7,5@200", "end 7,5@250"}},
      {"Option pressed while drawing cancels",
       "0:rcmd+ 50:ldown@0,0 100:drag@4,0 150:opt+ 200:opt- 250:rcmd-",
       {"start@100", "draw 0,0 4,0@100", "cancelled@150"}},
      {"a stroke drawing no longer allows is cancelled by the next drag",
       "0:rcmd+ 50:ldown@0,0 100:drag@4,0 120:refuse 150:drag@8,0 200:rcmd-",
       {"start@100", "draw 0,0 4,0@100", "cancelled@150"}},
      {"a stroke refused from the start never begins",
       "0:refuse 10:rcmd+ 50:ldown@0,0 100:drag@4,0 200:rcmd-",
       {}},
      {"a disabled listener cancels the stroke",
       "0:rcmd+ 50:ldown@0,0 100:drag@4,0 150:disabled 200:rcmd-",
       {"start@100", "draw 0,0 4,0@100", "cancelled@150"}},
      {"a key bounce 50 ms after the release",
       "0:rcmd+ 100:rcmd- 150:rcmd+ 200:rcmd-",
       {"tap@100"}},
      {"a right Option tap", "0:ropt+ 100:ropt-", {"teach@100"}},
      {"right Option pressed 20 ms after right Command's release is no bounce",
       "0:rcmd+ 100:rcmd- 120:ropt+ 200:ropt-",
       {"tap@100", "teach@200"}},
      {"a right Option tap ends the double-tap window",
       "0:rcmd+ 50:rcmd- 140:ropt+ 180:ropt- 270:rcmd+ 320:rcmd-",
       {"tap@50", "teach@180", "tap@320"}},
      {"the other watched key released first", "0:rcmd+ 50:ropt+ 100:rcmd- 150:ropt-", {}},
      {"a tap after a held press", "0:rcmd+ 500:rcmd- 1000:rcmd+ 1100:rcmd-", {"tap@1100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness for each case keeps the bounce and double-tap memory, and the clock, of one
    // row out of the next.
    Harness harness(0, c.withUndo);
    // Has to come before play(), because starting is what gives the fake listener its handler.
    harness.tap->start(false);
    play(harness, c.script);
    // Compares the whole list in order, so an extra report fails a case as surely as a missing
    // one.
    EXPECT_EQ(harness.reports, c.reports);
    EXPECT_FALSE(harness.tap->isDrawing());
  }
}

TEST(RightCommandTap, ReportsTapsOnTheLoopAndStrokesInline) {
  Harness harness;
  harness.tap->start(false);
  // The fields are type, key code, flags, location and time in milliseconds. Press at 10 and
  // release at 60 make a 50 ms hold.
  InputEvent down{InputEventType::kFlagsChanged,
                  platform::input::kRightCommandKeyCode,
                  platform::kEventFlagCommand,
                  {},
                  10};
  InputEvent up{InputEventType::kFlagsChanged, platform::input::kRightCommandKeyCode, 0, {}, 60};
  harness.tap->handle(down.type, down);
  harness.tap->handle(up.type, up);
  // The tap is already recognized here but its report is still queued; running the loop delivers
  // it.
  EXPECT_TRUE(harness.reports.empty());
  harness.loop.runUntilIdle();
  EXPECT_EQ(harness.reports, std::vector<std::string>{"tap@0"});

  // The stroke's callbacks run inside the handling.
  harness.reports.clear();
  // 940 ms after the release at 60, so this press is neither a bounce nor part of a double tap.
  down.timeMs = 1000;
  harness.tap->handle(down.type, down);
  InputEvent press{InputEventType::kLeftMouseDown, 0, platform::kEventFlagCommand, {0, 0}, 1010};
  InputEvent drag{InputEventType::kLeftMouseDragged, 0, platform::kEventFlagCommand, {5, 0}, 1020};
  harness.tap->handle(press.type, press);
  harness.tap->handle(drag.type, drag);
  // The loop has not run since the drag, so these entries can only have come from inside handle().
  EXPECT_EQ(harness.reports, (std::vector<std::string>{"start@0", "draw 0,0 5,0@0"}));
  EXPECT_TRUE(harness.tap->isDrawing());
  harness.tap->cancelDrawing();
  EXPECT_FALSE(harness.tap->isDrawing());
  EXPECT_EQ(harness.reports.back(), "cancelled@0");
  // Cancelling with no stroke reports nothing.
  harness.tap->cancelDrawing();
  // The three are start, draw and the one cancellation.
  EXPECT_EQ(harness.reports.size(), 3u);
}

TEST(RightCommandTap, IgnoresAKeyBounceAndNamesTheKeyThatBounced) {
  struct Case {
    const char* script;
    const char* line;
  };
  const Case cases[] = {
      {"0:rcmd+ 100:rcmd- 150:rcmd+ 200:rcmd-", "Right Ctrl duplicate press ignored"},
      {"0:ropt+ 100:ropt- 150:ropt+ 200:ropt-", "Right Alt duplicate press ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Harness harness;
    harness.tap->start(false);
    play(harness, c.script);
    std::vector<std::string> bounces;
    // start() writes trace lines of its own, so only the bounce lines are kept for the comparison.
    for (const std::string& line : harness.traces)
      if (line.find("duplicate") != std::string::npos) bounces.push_back(line);
    // Exactly one line: the release that follows the ignored press adds none.
    EXPECT_EQ(bounces, std::vector<std::string>{c.line});
  }
}

TEST(RightCommandTap, ReportsNothingOnceDestroyed) {
  Harness harness;
  harness.tap->start(false);
  InputEvent down{InputEventType::kFlagsChanged,
                  platform::input::kRightCommandKeyCode,
                  platform::kEventFlagCommand,
                  {},
                  0};
  InputEvent up{InputEventType::kFlagsChanged, platform::input::kRightCommandKeyCode, 0, {}, 50};
  harness.tap->handle(down.type, down);
  harness.tap->handle(up.type, up);
  // The tap report is queued but has not run. The loop outlives the tap, so the queued task must
  // notice that its owner is gone.
  harness.tap.reset();
  harness.loop.runUntilIdle();
  EXPECT_TRUE(harness.reports.empty());
}

TEST(RightCommandTap, WritesTheTrustLineAndRetriesTheListenerEveryTwoSeconds) {
  Harness harness(/*refusals=*/2);
  // Set before start(), which writes the trust line straight away.
  harness.trusted = false;
  harness.tap->start(false);
  const std::string unavailable = "Right Ctrl tap unavailable: no display: DISPLAY is not set";
  EXPECT_EQ(harness.traces, (std::vector<std::string>{"accessibility trusted false", unavailable}));
  // Until the listener is there, the app's own windows feed the gestures.
  InputEvent down{InputEventType::kFlagsChanged,
                  platform::input::kRightCommandKeyCode,
                  platform::kEventFlagCommand,
                  {},
                  0};
  InputEvent up{InputEventType::kFlagsChanged, platform::input::kRightCommandKeyCode, 0, {}, 50};
  harness.local.deliver(down);
  harness.local.deliver(up);
  harness.loop.runUntilIdle();
  EXPECT_EQ(harness.reports, std::vector<std::string>{"tap@0"});

  // A failed retry at 2.0 s says nothing more; the one at 4.0 s succeeds.
  harness.loop.advance(seconds(3.9));
  EXPECT_EQ(harness.traces.size(), 2u);
  harness.loop.advance(seconds(0.1));
  // No permission was asked for or granted: the listener is installed, said once.
  EXPECT_EQ(harness.traces, (std::vector<std::string>{"accessibility trusted false", unavailable,
                                                      "Right Ctrl tap installed"}));
  // A successful install must also end the retry timer.
  EXPECT_EQ(harness.loop.timerCount(), 0u);

  // Once the listener is installed, the local monitor's events are left to it.
  harness.reports.clear();
  // Nearly five seconds after the earlier tap, so neither the bounce rule nor the double-tap
  // window can explain the silence checked below.
  down.timeMs = 5000;
  up.timeMs = 5050;
  harness.local.deliver(down);
  harness.local.deliver(up);
  // Tap reports are posted, so without this run the check would pass even if the events had been
  // taken.
  harness.loop.runUntilIdle();
  EXPECT_TRUE(harness.reports.empty());
}

TEST(RightCommandTap, InstallsAtOnceWhenTheListenerIsThere) {
  Harness harness;
  harness.tap->start(true);
  EXPECT_EQ(harness.traces,
            (std::vector<std::string>{"accessibility trusted true", "Right Ctrl tap installed"}));
  EXPECT_EQ(harness.loop.timerCount(), 0u);
}

TEST(RightCommandTap, ComparesEventTimesAcrossTheServerClockWrap) {
  Harness harness;
  harness.tap->start(false);
  // 16 ms before the 32-bit millisecond counter wraps. The release lands at 84, and unsigned
  // subtraction still gives a hold of 100 ms, a tap; comparing the raw values would put the
  // release before the press.
  const std::uint32_t late = 0xFFFFFFF0u;
  InputEvent down{InputEventType::kFlagsChanged,
                  platform::input::kRightCommandKeyCode,
                  platform::kEventFlagCommand,
                  {},
                  late};
  InputEvent up{
      InputEventType::kFlagsChanged, platform::input::kRightCommandKeyCode, 0, {}, late + 100u};
  harness.tap->handle(down.type, down);
  harness.tap->handle(up.type, up);
  harness.loop.runUntilIdle();
  EXPECT_EQ(harness.reports, std::vector<std::string>{"tap@0"});
}

}  // namespace
}  // namespace orvanel::app::presence
