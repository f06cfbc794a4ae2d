// Recognised lines cut at window edges: through read_text, the snapshot's recognition and
// click_text on a simulated desktop whose window list places the words, with a recognizer
// that joins level labels of several windows into one line.
#include "engine/desktop/window_text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/tests/recognition_fakes.h"
#include "engine/desktop/tests/scene_fixture.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

// A 512 x 256 screen, front to back: a palette over the form's lower left, the form on the
// left half, the settings at the top of the right half; the desktop shows below the
// settings.
const char* kWindowsScene = R"({
  "permissions": {"accessibility": true, "screen_capture": true},
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 512, "height": 256}}],
  "framebuffer": {"background": "#ffffff"},
  "windows": [
    {"window_id": 3, "pid": 812, "app": "Editor", "title": "Palette", "layer": 0,
     "bounds": {"X": 64, "Y": 160, "Width": 128, "Height": 64}},
    {"window_id": 1, "pid": 812, "app": "Editor", "title": "Form", "layer": 0,
     "bounds": {"X": 0, "Y": 0, "Width": 256, "Height": 256}},
    {"window_id": 2, "pid": 900, "app": "Settings", "title": "Settings", "layer": 0,
     "bounds": {"X": 256, "Y": 0, "Width": 256, "Height": 128}}]
})";

// These match the display in kWindowsScene and the 512 x 256 picture used below. At that size one
// pixel is one screen point, so the boxes given to the recognizer compare directly with the bounds
// in the replies.
constexpr double kWidth = 512, kHeight = 256;

struct Word {
  std::string text;
  double left, right;  // screen points; every word of a line spans its line's height
  float confidence;
};

// A recognised line at rows top..bottom of the screen-sized picture, its box from `left` to
// `right`, with its words.
platform::RecognizedLine recognized(const std::string& text, float confidence, double left, double top,
                                    double right, double bottom, const std::vector<Word>& words) {
  platform::RecognizedLine line{text, confidence,
                                platform::normalizedBoxOfPixels(left, top, right, bottom, kWidth, kHeight)};
  for (const Word& word : words) {
    line.words.push_back({word.text, platform::normalizedBoxOfPixels(word.left, top, word.right, bottom, kWidth, kHeight),
                          word.confidence});
  }
  return line;
}

// The match read_text gives for a line in those screen points.
Json match(const std::string& text, double confidence, double left, double top, double right, double bottom) {
  // The centre is the midpoint of the box, which is also where click_text aims: 272..360 by 40..52
  // gives (316, 46).
  return Json{{"text", text},
              {"confidence", confidence},
              {"bounds", {{"x", left}, {"y", top}, {"width", right - left}, {"height", bottom - top}}},
              {"center", {{"x", (left + right) / 2}, {"y", (top + bottom) / 2}}}};
}

TEST(WindowTextLines, EachLineKeepsToTheWindowThatShowsItsWords) {
  struct Case {
    const char* name;
    platform::RecognizedLine line;
    // The expected pieces from left to right, the same for read_text and for the snapshot's
    // recognition.
    Json matches;
  };
  // A piece's confidence is the mean of its words': "Place Order" has (1.0 + 0.5) / 2 = 0.75,
  // while an uncut line keeps its own, as 0.8 over words of 0.5 shows. Word middles decide the
  // window: at height 186, Name (32) and Notes (224) lie on the form and Alice (96) on the
  // palette, so the form's words stay two pieces with Alice between them. At height 238 Trash and
  // Bin lie below the settings, on the desktop. Apply overhangs the form's edge at 256 by 4
  // points, but its middle is 240.
  const Case cases[] = {
      {"a form's button and the settings' check box beside it become two lines",
       recognized("Place Order Remember me", 0.5f, 40, 40, 360, 52,
                  {{"Place", 40, 72, 1.0f}, {"Order", 80, 120, 0.5f}, {"Remember", 272, 336, 0.25f}, {"me", 344, 360, 0.75f}}),
       Json::array({match("Place Order", 0.75, 40, 40, 120, 52), match("Remember me", 0.5, 272, 40, 360, 52)})},
      {"a line within one window stays exactly as recognised",
       recognized("Cancel  OK", 0.8f, 36, 100, 120, 112, {{"Cancel", 40, 88, 0.5f}, {"OK", 100, 116, 0.5f}}),
       Json::array({match("Cancel  OK", 0.8, 36, 100, 120, 112)})},
      {"a window stacked over another takes the words over it",
       recognized("Name Alice Notes", 0.5f, 16, 180, 240, 192,
                  {{"Name", 16, 48, 0.5f}, {"Alice", 80, 112, 0.25f}, {"Notes", 208, 240, 1.0f}}),
       Json::array({match("Name", 0.5, 16, 180, 48, 192), match("Alice", 0.25, 80, 180, 112, 192),
                    match("Notes", 1.0, 208, 180, 240, 192)})},
      {"the desktop behind every window is one region",
       recognized("Ready Trash Bin", 0.5f, 216, 232, 370, 244,
                  {{"Ready", 216, 248, 0.5f}, {"Trash", 300, 340, 0.5f}, {"Bin", 350, 370, 1.0f}}),
       Json::array({match("Ready", 0.5, 216, 232, 248, 244), match("Trash Bin", 0.75, 300, 232, 370, 244)})},
      {"a word is placed by its middle, not by where its box overhangs",
       recognized("Reset Apply", 0.5f, 180, 60, 260, 72, {{"Reset", 180, 214, 0.5f}, {"Apply", 220, 260, 0.5f}}),
       Json::array({match("Reset Apply", 0.5, 180, 60, 260, 72)})},
      {"a line without words stays as recognised",
       recognized("Proceed to checkout", 0.5f, 40, 20, 400, 32, {}),
       Json::array({match("Proceed to checkout", 0.5, 40, 20, 400, 32)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine takes the addresses of the desktop and the recognizer, so both are declared
    // before it and outlive it. Making all three anew for each case keeps one case's state out of
    // the next.
    auto desktop = testing::simulatedDesktop(kWindowsScene);
    testing::ScriptedTextRecognizer recognizer;
    recognizer.lines = {c.line};
    NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop, .textRecognizer = &recognizer});
    const Json read = engine.dispatch(Json{{"op", "read_text"}});
    ASSERT_EQ(read["ok"], true) << read;
    EXPECT_EQ(read["matches"], c.matches);
    // The count is of the pieces after cutting: the first case has one recognised line and a count
    // of 2.
    EXPECT_EQ(read["count"], c.matches.size());
    // The snapshot's recognition of a picture it captured cuts its lines alike.
    const platform::RgbaImage picture{512, 256, std::vector<std::uint8_t>(512 * 256 * 4, 255)};
    // The rectangle places the picture over the whole display, so its boxes land on the same
    // screen points as in read_text and the same expected matches hold.
    const Json recognizedReply =
        recognizeText(engine.context(), Json::object(), picture, platform::Rect{0, 0, kWidth, kHeight});
    EXPECT_EQ(recognizedReply["matches"], c.matches);
  }
}

// Searching and clicking must work on the pieces, not on the joined line: otherwise a search could
// match words of two windows at once, and a click could land in the wrong one.
TEST(WindowTextLines, FindAndClickTextSeeTheLinesOfOneWindow) {
  auto desktop = testing::simulatedDesktop(kWindowsScene);
  testing::ScriptedTextRecognizer recognizer;
  recognizer.lines = {recognized("Place Order Remember me", 0.5f, 40, 40, 360, 52,
                                 {{"Place", 40, 72, 0.5f}, {"Order", 80, 120, 0.5f},
                                  {"Remember", 272, 336, 0.5f}, {"me", 344, 360, 0.5f}})};
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop, .textRecognizer = &recognizer});
  // The recognised line does contain these two words side by side, but Order is on the form and
  // Remember in the settings, so no single piece holds both.
  EXPECT_EQ(engine.dispatch(Json{{"op", "read_text"}, {"find", "order remember"}})["count"], 0);
  // The match is the whole piece that contains the searched text, not just the word, and case does
  // not count.
  EXPECT_EQ(engine.dispatch(Json{{"op", "read_text"}, {"find", "remember"}})["matches"],
            Json::array({match("Remember me", 0.5, 272, 40, 360, 52)}));
  // The dry run gives the planned point without a click, so the target can be checked by itself.
  const Json planned = engine.dispatch(Json{{"op", "click_text"}, {"text", "Remember me"}, {"dry_run", true}});
  ASSERT_EQ(planned["status"], "planned") << planned;
  EXPECT_EQ(planned["match"], match("Remember me", 0.5, 272, 40, 360, 52));
  // (272 + 360) / 2 = 316 lies in the settings window. The middle of the joined line would be (40
  // + 360) / 2 = 200, which is on the form.
  EXPECT_EQ(planned["x"], 316);
  EXPECT_EQ(planned["y"], 46);
}

TEST(WindowTextLines, WithoutAWindowListLinesStayAsRecognised) {
  std::string scene = kWindowsScene;
  // The count passed to replace is larger than what remains, so everything from the windows key to
  // the end goes, and the new text closes the JSON object again.
  scene.replace(scene.find("\"windows\": ["), scene.size(), "\"windows\": null}");
  auto desktop = testing::simulatedDesktop(scene);
  testing::ScriptedTextRecognizer recognizer;
  recognizer.lines = {recognized("Place Order Remember me", 0.5f, 40, 40, 360, 52,
                                 {{"Place", 40, 72, 1.0f}, {"Order", 80, 120, 1.0f},
                                  {"Remember", 272, 336, 1.0f}, {"me", 344, 360, 1.0f}})};
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop, .textRecognizer = &recognizer});
  // This makes sure that the list is absent rather than empty; an empty list would be a different
  // case from the one tested here.
  ASSERT_FALSE(desktop->windowFrames().has_value());
  EXPECT_EQ(engine.dispatch(Json{{"op", "read_text"}})["matches"],
            Json::array({match("Place Order Remember me", 0.5, 40, 40, 360, 52)}));
}

}  // namespace
}  // namespace orvanel::engine
