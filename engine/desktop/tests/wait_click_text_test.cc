// "wait" and "click_text" on the simulated desktop's virtual clock, with a recognizer whose
// lines follow that clock the way the scene's drawn texts would.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/desktop/tests/scene_fixture.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::engine {
namespace {

// A red square appears in 280,0,100,65 at 120 ms; Mail and Monitor run beside Editor.
const char* kRecognizedScene = R"({
  "permissions": {"accessibility": true, "screen_capture": true},
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 480, "height": 200}}],
  "framebuffer": {"background": "#ffffff"},
  "apps": [
    {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true,
     "focused_window": "w1", "children": [{"id": "w1", "role": "AXWindow", "title": "Doc 1",
       "frame": {"x": 0, "y": 0, "width": 480, "height": 200}, "children": []}]},
    {"pid": 900, "name": "Mail", "bundle_id": "org.example.mail", "children": []},
    {"pid": 950, "name": "Monitor", "bundle_id": "org.example.monitor", "children": []}],
  "timeline": [
    {"at_ms": 120, "effects": [{"draw": {"x": 300, "y": 20, "width": 40, "height": 40, "color": "#ff0000"}}]}]
})";

// A word of a line, at a pixel rectangle of the display.
struct TimedWord {
  std::string text;
  // Edges, not a size: the third and fourth numbers are right and bottom, unlike the x, y, width,
  // height of the scene and of a request's region.
  double left, top, right, bottom;
};

// Lines that show from a given time after the scene's start (ms), at a pixel rectangle of
// the 480 x 200 display, with their words where the recognizer places them.
struct TimedLine {
  // The line shows from this very millisecond on and never goes away again.
  std::uint64_t fromMs;
  std::string text;
  double left, top, right, bottom;
  // Left empty when the recognizer gives no word positions; a click on such a line can then aim
  // only at the middle of the line.
  std::vector<TimedWord> words = {};
};

// Answers from a fixed script instead of looking at the pixels: each call works out how much
// virtual time has passed since construction and returns the lines due by then. The image is used
// for its size alone, and the languages asked for are ignored.
class TimedRecognizer final : public platform::TextRecognizer {
 public:
  // Zero for the lines' times is the moment of construction, so build this right after the scene
  // and before anything moves the clock. Otherwise "Ready" at 120 ms would no longer appear
  // together with the scene's red square at 120 ms.
  TimedRecognizer(Clock& clock, std::vector<TimedLine> lines)
      : clock_(clock), start_(clock.monotonicNow()), lines_(std::move(lines)) {}
  Result<std::vector<platform::RecognizedLine>> recognize(const platform::RgbaImage& image,
                                                          const std::vector<std::string>&) override {
    ++calls;
    std::vector<platform::RecognizedLine> shown;
    // Rounded down to whole milliseconds, so a line due at 120 is still hidden at 119.9.
    const auto nowMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - start_).count());
    for (const TimedLine& line : lines_) {
      if (line.fromMs > nowMs) continue;
      // Rectangles are scaled by the size of the image handed in. They land where the script says
      // when that image is the entire 480 x 200 display; a cropped image would shift them.
      const auto box = [&](double left, double top, double right, double bottom) {
        return platform::normalizedBoxOfPixels(left, top, right, bottom, image.width, image.height);
      };
      std::vector<platform::RecognizedWord> words;
      for (const TimedWord& word : line.words)
        words.push_back({word.text, box(word.left, word.top, word.right, word.bottom)});
      shown.push_back({line.text, 0.9f, box(line.left, line.top, line.right, line.bottom), std::move(words)});
    }
    return shown;
  }
  int calls = 0;

 private:
  // Held by reference, so the desktop that owns the clock must outlive the recognizer.
  Clock& clock_;
  MonotonicTime start_;
  std::vector<TimedLine> lines_;
};

// "Proceed" stands alone and also inside a longer line, which lets the tests tell an exact match
// from a containing one. "Ready" lies at y 95 to 125, below the region 280,0,100,65 where the red
// square appears, so text and pixels change at the same time but in different places.
std::vector<TimedLine> kRecognizedLines = {
    {0, "Proceed", 40, 20, 160, 55},
    {0, "Please proceed carefully", 40, 140, 330, 170},
    {120, "Ready", 300, 95, 380, 125},
    // A form's button and, level with it, another window's check box, read as one line.
    {0, "Place Order Remember me", 40, 70, 300, 82,
     {{"Place", 40, 70, 75, 82}, {"Order", 80, 70, 120, 82}, {"Remember", 220, 70, 275, 82}, {"me", 280, 70, 300, 82}}},
};

class WaitAndClick : public ::testing::Test {
 protected:
  std::unique_ptr<platform::sim::SimDesktop> desktop = testing::simulatedDesktop(kRecognizedScene);
  // The order of these members matters: the recognizer reads the desktop's clock while being
  // built, and the engine takes pointers to both.
  TimedRecognizer recognizer{desktop->clock(), kRecognizedLines};
  NativeEngine engine{hermeticEngineEnvironment(), {.desktop = &*desktop, .textRecognizer = &recognizer}};

  Json run(const char* op, Json request) {
    request["op"] = op;
    return engine.dispatch(request);
  }
};

// The complete failure reply. Tests compare it as a whole, so an extra field in a reply fails them
// too. The click_text tests use it as well.
Json waitFailure(const char* code, const char* message) {
  return Json{{"ok", false}, {"protocol", "orvanel.local.v1"}, {"error", {{"code", code}, {"message", message}}}};
}

TEST_F(WaitAndClick, WaitAnswersTheConditionThatHeldFirst) {
  struct Case {
    const char* name;
    Json request;
    Json expected;  // the condition and elapsed time, or a failure envelope
  };
  const char* kTimeout = "the requested state was not observed before the bounded deadline";
  // In the second row the region is malformed too, yet the missing condition is what gets
  // reported, so that check comes first. Without a poll_ms the passes are 50 ms apart, hence 150
  // for something that appears at 120. "org.example" is part of three bundle ids and so names no
  // single application, while "onit" occurs only in "Monitor". An empty application name matches
  // nothing, although an empty text matches any text.
  const Case cases[] = {
      {"nothing to wait for", Json::object(), waitFailure("invalid_request", "wait requires text, app, or changed=true")},
      {"changed false alone", {{"changed", false}, {"region", "1,2,3"}}, waitFailure("invalid_request", "wait requires text, app, or changed=true")},
      // Passes at 0, 50, 100 and 150 ms; the text shows at 120.
      {"text in other case", {{"text", "ready"}, {"timeout_ms", 1000}}, {{"condition", "text"}, {"elapsed_ms", 150.0}}},
      {"text already shown", {{"text", "PROCEED"}}, {{"condition", "text"}, {"elapsed_ms", 0.0}}},
      {"an empty text is any text", {{"text", ""}}, {{"condition", "text"}, {"elapsed_ms", 0.0}}},
      {"inner spacing is not folded", {{"text", "please  proceed"}, {"timeout_ms", 100}}, waitFailure("wait_timeout", kTimeout)},
      {"the region changes", {{"changed", true}, {"region", "280,0,100,65"}}, {{"condition", "changed"}, {"elapsed_ms", 150.0}}},
      {"text before changed in one pass", {{"changed", true}, {"text", "ready"}}, {{"condition", "text"}, {"elapsed_ms", 150.0}}},
      {"another region stays", {{"changed", true}, {"region", "0,100,100,100"}, {"timeout_ms", 300}}, waitFailure("wait_timeout", kTimeout)},
      {"a malformed region is refused", {{"changed", true}, {"region", "1,2,3"}},
       waitFailure("invalid_region", "region must be finite x,y,width,height with positive size")},
      // A fresh lookup of the running applications turns the run loop for 2 ms.
      {"an exact application name", {{"app", "mail"}}, {{"condition", "app"}, {"elapsed_ms", 2.0}}},
      {"a name three applications contain", {{"app", "org.example"}, {"timeout_ms", 100}}, waitFailure("wait_timeout", kTimeout)},
      {"a containing name of one application", {{"app", "onit"}}, {{"condition", "app"}, {"elapsed_ms", 2.0}}},
      {"an empty application name", {{"app", ""}, {"timeout_ms", 20}}, waitFailure("wait_timeout", kTimeout)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own desktop, recognizer and engine: the virtual clock moves on during a
    // wait, and in a reused scene "Ready" and the square would already be there at the start.
    // These locals hide the fixture's members of the same names.
    auto scene = testing::simulatedDesktop(kRecognizedScene);
    TimedRecognizer recognizer(scene->clock(), kRecognizedLines);
    NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*scene, .textRecognizer = &recognizer});
    Json request = c.request;
    request["op"] = "wait";
    const Json reply = engine.dispatch(request);
    // A failure is compared as it stands; a success row lists just the two values that vary, and
    // the rest of the reply is filled in here.
    if (c.expected.contains("error")) {
      EXPECT_EQ(reply, c.expected);
    } else {
      EXPECT_EQ(reply, (Json{{"ok", true},
                             {"protocol", "orvanel.local.v1"},
                             {"operation", "wait"},
                             {"status", "observed"},
                             {"condition", c.expected["condition"]},
                             {"elapsed_ms", c.expected["elapsed_ms"]}}));
    }
  }
}

TEST_F(WaitAndClick, WaitClampsItsTimesAndEndsExactlyAfterTheDeadline) {
  struct Case {
    Json request;
    std::uint64_t elapsedMs;  // virtual time the wait took
  };
  // The poll is held between 10 and 1000 ms, and a time-out of 0 becomes 1. Passes run while the
  // elapsed time is at or below the time-out, and each is followed by a full pause. With 100 and
  // 50 the passes fall at 0, 50 and 100, and the last pause ends at 150. With 5000 and 1000 the
  // last pass is at 5000 and the end at 6000.
  const Case cases[] = {
      {{{"timeout_ms", 0}, {"poll_ms", 5000}}, 1000},      // 1 ms; one pause of 1000 ms
      {{{"timeout_ms", 100}, {"poll_ms", 1}}, 110},        // passes every 10 ms up to 100 included
      {{{"timeout_ms", 100}, {"poll_ms", 50}}, 150},       // a pass at the deadline itself
      {{{"timeout_ms", "100"}, {"poll_ms", 1000}}, 6000},  // a text time-out is the default 5000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    auto scene = testing::simulatedDesktop(kRecognizedScene);
    // With no lines at all, "zebra" can never be found and each row runs to its deadline.
    TimedRecognizer recognizer(scene->clock(), {});
    NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*scene, .textRecognizer = &recognizer});
    const MonotonicTime before = scene->clock().monotonicNow();
    Json request = c.request;
    request["op"] = "wait";
    request["text"] = "zebra";
    EXPECT_EQ(engine.dispatch(request)["error"]["code"], "wait_timeout");
    // Measured on the scene's clock, because the failure reply carries no elapsed time.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(scene->clock().monotonicNow() - before),
              std::chrono::milliseconds(c.elapsedMs));
  }
}

TEST(WaitForChange, WithoutScreenCaptureItFailsAtOnce) {
  std::string scene = kRecognizedScene;
  // 22 is the length of the text being replaced, up to and including "true". If the scene's
  // spacing changes, find returns npos and replace throws std::out_of_range.
  scene.replace(scene.find("\"screen_capture\": true"), 22, "\"screen_capture\": false");
  auto desktop = testing::simulatedDesktop(scene);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  // A wait for change needs a first picture to compare with. When that cannot be taken, polling
  // would be pointless, so the reply is a capture failure and not a time-out.
  EXPECT_EQ(engine.dispatch({{"op", "wait"}, {"changed", true}}),
            waitFailure("capture_failed", "wait-for-change could not capture the initial state"));
}

TEST_F(WaitAndClick, ClickTextClicksTheOneLineMeant) {
  // "Please proceed carefully" contains the text as well, but the line that equals it wins. Its
  // box runs from 40 to 160 and from 20 to 55, so the middle is 100, 37.5.
  const Json planned = run("click_text", {{"text", "Proceed"}, {"dry_run", true}});
  EXPECT_EQ(planned["status"], "planned") << planned;
  EXPECT_EQ(planned["dry_run"], true);
  EXPECT_EQ(planned["match"]["text"], "Proceed");
  EXPECT_NEAR(planned["x"].get<double>(), 100, 1);
  EXPECT_NEAR(planned["y"].get<double>(), 37.5, 1);

  struct Case {
    const char* name;
    Json request;
    Json expected;  // the reply's status, or a failure envelope
  };
  const char* kOne = "exactly one OCR text match is required";
  // "e" is in several lines and equals none of them, so there is no exact line to prefer. In the
  // last row the text is found on the screen, but Editor is in front, not Mail.
  const Case cases[] = {
      {"no text", {{"text", ""}}, waitFailure("invalid_request", "click-text requires text")},
      {"a letter in several lines", {{"text", "e"}}, waitFailure("text_ambiguous", kOne)},
      {"nothing recognised", {{"text", "zebra"}}, waitFailure("text_not_found", kOne)},
      {"another application in front", {{"text", "Proceed"}, {"expect_app", "Mail"}},
       waitFailure("frontmost_mismatch", "expected Mail, found Editor")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run("click_text", c.request), c.expected);
  }
  // Covers the dry run and the four refusals above, so it has to stay ahead of the real click.
  EXPECT_TRUE(desktop->events().empty()) << "nothing is posted before a click";

  // Spaces around the text and its case do not matter. No expect_text is given, so the click
  // counts as sent but not verified.
  const Json clicked = run("click_text", {{"text", " proceed "}});
  EXPECT_EQ(clicked, (Json{{"ok", true},
                           {"protocol", "orvanel.local.v1"},
                           {"operation", "click_text"},
                           {"status", "dispatched_unverified"},
                           {"verified", false},
                           {"exactly_once", true}}));
  // One click makes two events; a second click would show here as four.
  ASSERT_EQ(desktop->events().size(), 2u);
}

TEST_F(WaitAndClick, ClickTextAimsAtTheWordsThatHoldTheText) {
  struct Case {
    const char* text;
    double x, y;  // the point clicked
  };
  // The point is the middle of the box around the words that the match touches. "order rem"
  // touches Order (80 to 120) and Remember (220 to 275), so x is (80 + 275) / 2 = 177.5. "der"
  // lies inside Order alone, so x is 100.
  const Case cases[] = {
      {"Place Order", 80, 76},
      {"remember ME", 260, 76},
      {"order rem", 177.5, 76},  // parts of two words: both of them
      {"der", 100, 76},
      {"Proceed", 100, 37.5},    // a line without placed words: its middle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Json planned = run("click_text", {{"text", c.text}, {"dry_run", true}});
    ASSERT_EQ(planned["status"], "planned") << planned;
    EXPECT_NEAR(planned["x"].get<double>(), c.x, 0.01);
    EXPECT_NEAR(planned["y"].get<double>(), c.y, 0.01);
  }
  // The match is still the whole line, as read-text answers it.
  const Json planned = run("click_text", {{"text", "Place Order"}, {"dry_run", true}});
  EXPECT_EQ(planned["match"]["text"], "Place Order Remember me");
  // The middle of the line from 40 to 300 is 170, in the gap between Order, which ends at 120, and
  // Remember, which starts at 220. A click there would hit neither control, which is why the click
  // point is worked out from the words.
  EXPECT_NEAR(planned["match"]["center"]["x"].get<double>(), 170, 0.01);
  EXPECT_NEAR(planned["match"]["center"]["y"].get<double>(), 76, 0.01);
}

TEST_F(WaitAndClick, ClickTextReportsWhetherTheExpectedTextShowed) {
  // "Ready" is due at 120 ms, well within the 1000 ms allowed, so the wait that follows the click
  // succeeds and its reply becomes the postcondition.
  const Json verified = run("click_text", {{"text", "Proceed"}, {"expect_text", "ready"}, {"timeout_ms", 1000}});
  EXPECT_EQ(verified["status"], "verified") << verified;
  EXPECT_EQ(verified["verified"], true);
  EXPECT_EQ(verified["exactly_once"], true);
  EXPECT_EQ(verified["postcondition"]["condition"], "text");

  // No line holds "zzzz". The click itself was sent, so the reply is still ok, but retry_safe is
  // false: a repeat would click a second time. The wait's failure is kept under postcondition.
  const Json unverified = run("click_text", {{"text", "Proceed"}, {"expect_text", "zzzz"}, {"timeout_ms", 200}});
  EXPECT_EQ(unverified["ok"], true) << unverified;
  EXPECT_EQ(unverified["status"], "dispatched_unverified");
  EXPECT_EQ(unverified["retry_safe"], false);
  EXPECT_EQ(unverified["postcondition"]["error"]["code"], "wait_timeout");
}

}  // namespace
}  // namespace orvanel::engine
