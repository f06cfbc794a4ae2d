#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "platform/recognition/dark_areas.h"
#include "platform/recognition/line_of_words.h"
#include "platform/recognition/normalized_box.h"
#include "platform/recognition/recognized_line_memory.h"
#include "platform/recognition/screen_text_scale.h"
#include "platform/recognition/tesseract_text_recognizer.h"
#include "platform/recognition/tests/drawn_pictures.h"

namespace orvanel::platform {
namespace {

TEST(TesseractLanguage, MapsIdentifiersThroughTheTable) {
  struct Case {
    const char* identifier;
    std::optional<std::string> language;
  };
  const Case cases[] = {
      {"en", "eng"},          {"en-US", "eng"},     {"ja-JP", "jpn"},  {"de", "deu"},
      {"zh-Hans", "chi_sim"}, {"zh-Hans-CN", "chi_sim"}, {"zh-Hant-TW", "chi_tra"},
      {"xx-ZZ", std::nullopt}, {"", std::nullopt},  {"-en", std::nullopt}, {"eng", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(tesseractLanguage(c.identifier), c.language);
  }
}

// One recognizer for the suite, as a program keeps one for its life: loading tesseract's
// models for a language takes longer than reading any of these pictures, and every reading
// must leave the recognizer as fit for the next one as a fresh one would be.
class TesseractRecognizer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shared_ = std::make_unique<TesseractTextRecognizer>(); }
  static void TearDownTestSuite() { shared_.reset(); }
  static TesseractTextRecognizer& sharedRecognizer() { return *shared_; }

 private:
  static inline std::unique_ptr<TesseractTextRecognizer> shared_;
};

TEST_F(TesseractRecognizer, UnknownOrMissingLanguagesFailNamingThem) {
  TesseractTextRecognizer recognizer;
  RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 255)};
  const auto unknown = recognizer.recognize(image, {"en", "xx-ZZ"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("xx-ZZ"), std::string::npos);
  const auto missing = recognizer.recognize(image, {"ko-KR"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("ko-KR"), std::string::npos);
}

std::size_t threadsOfThisProcess() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST_F(TesseractRecognizer, ReadsTextOnTheCallersThreadAlone) {
  const RgbaImage image = drawnInvoice();
  const std::size_t before = threadsOfThisProcess();
  // A recognizer of its own: loading the models happens on the caller's thread too.
  TesseractTextRecognizer recognizer;
  const auto lines = recognizer.recognize(image, {"en"});
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines.value().size(), 1u);
  EXPECT_NE(lines.value()[0].text.find("INVOICE"), std::string::npos);
  // Threads started for a parallel region stay parked in the runtime's pool afterwards.
  EXPECT_EQ(threadsOfThisProcess(), before);
}

TEST_F(TesseractRecognizer, OptionsChooseTheWordListsAndACancelledReadingLeavesTheNextOneWhole) {
  const RgbaImage image = drawnInvoice();
  TesseractTextRecognizer& recognizer = sharedRecognizer();
  std::atomic<bool> cancel{true};
  struct Case {
    const char* name;
    bool languageCorrection;
    bool cancelled;
  };
  const Case cases[] = {
      {"cancelled before it starts", false, true},
      {"without word lists", false, false},
      {"cancelled with word lists", true, true},
      {"with word lists and a lowered flag", true, false},
      {"without word lists again, from the kept instance", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cancel = c.cancelled;
    const auto lines =
        recognizer.recognizeWithOptions(image, {"en"}, TextRecognitionOptions{c.languageCorrection, &cancel});
    if (c.cancelled) {
      ASSERT_FALSE(lines.ok());
      EXPECT_EQ(lines.error(), kTextRecognitionCancelled);
      continue;
    }
    ASSERT_TRUE(lines.ok()) << lines.error();
    ASSERT_EQ(lines.value().size(), 1u);
    EXPECT_EQ(lines.value()[0].text, "INVOICE 4471");
  }
  // The call without options is unchanged.
  const auto plain = recognizer.recognize(image, {"en"});
  ASSERT_TRUE(plain.ok()) << plain.error();
  ASSERT_EQ(plain.value().size(), 1u);
  EXPECT_EQ(plain.value()[0].text, "INVOICE 4471");
}

TEST_F(TesseractRecognizer, AFlagRaisedWhileItReadsEndsTheReadingAsCancelled) {
  // A page of many lines keeps tesseract busy; the flag goes up as soon as it has started.
  const Rect area{0, 0, 1200, 1400};
  Json texts = Json::array();
  for (int line = 0; line < 30; ++line) {
    texts.push_back(Json{{"x", 20}, {"y", 40 + line * 44}, {"text", "LEDGER ENTRY " + std::to_string(line * 7919)},
                         {"size", 32}, {"color", "#000000"}});
  }
  const RgbaImage page = drawnPicture(Json{{"background", "#ffffff"}, {"texts", texts}}, area);
  TesseractTextRecognizer& recognizer = sharedRecognizer();
  for (const bool lineByLine : {false, true}) {
    SCOPED_TRACE(lineByLine ? "line by line" : "the page at once");
    RecognizedLineMemory memory;
    std::atomic<bool> cancel{false};
    std::atomic<bool> started{false};
    Result<std::vector<RecognizedLine>> lines = Error{"not run"};
    std::thread reader([&] {
      started = true;
      lines = recognizer.recognizeWithOptions(page, {"en"},
                                              TextRecognitionOptions{false, &cancel, lineByLine ? &memory : nullptr});
    });
    while (!started) std::this_thread::yield();
    cancel = true;
    reader.join();
    // Whatever tesseract had read by then is not an answer.
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error(), kTextRecognitionCancelled);
    EXPECT_LT(memory.size(), 30u) << "the reading stopped before its last line";
  }
}

// Four lines of text drawn on a white page; `changed` replaces the third line's text.
RgbaImage fourLinePage(const std::string& changed = "") {
  const Rect area{0, 0, 900, 260};
  const char* const kLines[] = {"INVOICE 4471 APPROVED", "SHIPMENT 2290 PENDING", "LEDGER 7781 BALANCED",
                                "VENDOR 5150 REVIEWED"};
  Json texts = Json::array();
  for (int line = 0; line < 4; ++line) {
    texts.push_back(Json{{"x", 20},
                         {"y", 50 + line * 56},
                         {"text", line == 2 && !changed.empty() ? changed : std::string(kLines[line])},
                         {"size", 32},
                         {"color", "#000000"}});
  }
  return drawnPicture(Json{{"background", "#ffffff"}, {"texts", texts}}, area);
}

std::vector<std::string> textsOf(const Result<std::vector<RecognizedLine>>& lines) {
  if (!lines.ok()) return {"error: " + lines.error()};
  return lineTexts(lines.value());
}

TEST_F(TesseractRecognizer, LineByLineReadsOnlyTheLinesItHasNotSeen) {
  TesseractTextRecognizer& recognizer = sharedRecognizer();
  RecognizedLineMemory memory;
  const TextRecognitionOptions options{false, nullptr, &memory};
  const std::vector<std::string> page = {"INVOICE 4471 APPROVED", "SHIPMENT 2290 PENDING", "LEDGER 7781 BALANCED",
                                         "VENDOR 5150 REVIEWED"};

  // Read line by line, the page reads as it does at once, and every line is remembered.
  const auto first = recognizer.recognizeWithOptions(fourLinePage(), {"en"}, options);
  EXPECT_EQ(textsOf(first), page);
  EXPECT_EQ(textsOf(recognizer.recognizeWithOptions(fourLinePage(), {"en"}, TextRecognitionOptions{false})), page);
  ASSERT_EQ(memory.size(), 4u);
  ASSERT_TRUE(first.ok());
  EXPECT_GT(first.value()[2].box.y, first.value()[3].box.y) << "each line keeps its own place";

  // Mark every remembered reading: what comes back marked was not read again.
  for (const std::string& key : memory.keys()) {
    const std::optional<RecognizedLineMemory::Reading> reading = memory.find(key);
    ASSERT_TRUE(reading);
    memory.remember(key, RecognizedLineMemory::Reading{"kept " + reading->text, reading->confidence});
  }
  const std::vector<std::string> kept = {"kept INVOICE 4471 APPROVED", "kept SHIPMENT 2290 PENDING",
                                         "kept LEDGER 7781 BALANCED", "kept VENDOR 5150 REVIEWED"};
  EXPECT_EQ(textsOf(recognizer.recognizeWithOptions(fourLinePage(), {"en"}, options)), kept);

  // One line changes: only that one is read.
  EXPECT_EQ(textsOf(recognizer.recognizeWithOptions(fourLinePage("LEDGER 9034 CLOSED"), {"en"}, options)),
            (std::vector<std::string>{kept[0], kept[1], "LEDGER 9034 CLOSED", kept[3]}));
  EXPECT_EQ(memory.size(), 5u);

  // The readings belong to the settings they were read with: with the word lists, all anew.
  const auto corrected =
      recognizer.recognizeWithOptions(fourLinePage(), {"en"}, TextRecognitionOptions{true, nullptr, &memory});
  EXPECT_EQ(textsOf(corrected), page);
  EXPECT_EQ(memory.size(), 9u);
}

TEST_F(TesseractRecognizer, ReadsTheSmallLabelsOfA96DpiWindowExactly) {
  // A window's small labels at 96 dpi: 10-pixel text, which tesseract misreads as it is.
  const Rect area{0, 0, 420, 200};
  const Json framebuffer = Json::parse(R"({"background": "#f6f5f4", "texts": [
      {"x": 24, "y": 40, "text": "Press Me", "size": 10, "color": "#2e3436"},
      {"x": 24, "y": 90, "text": "Check it", "size": 10, "color": "#2e3436"},
      {"x": 24, "y": 140, "text": "Your name, please:", "size": 10, "color": "#2e3436"}]})");
  const RgbaImage image = drawnPicture(framebuffer, area);
  TesseractTextRecognizer& recognizer = sharedRecognizer();
  const auto lines = recognizer.recognize(image, {"en"});
  ASSERT_TRUE(lines.ok()) << lines.error();
  const std::vector<std::string> texts = lineTexts(lines.value());
  EXPECT_EQ(texts, (std::vector<std::string>{"Press Me", "Check it", "Your name, please:"}));
  // Boxes stay in the capture's terms: the first line lies in the top fifth.
  ASSERT_FALSE(lines.value().empty());
  EXPECT_GT(lines.value()[0].box.y + lines.value()[0].box.height, 0.7);
}

TEST_F(TesseractRecognizer, ReadsAWhole96DpiScreenAndPlacesEachWord) {
  // A whole screen of small labels, two windows side by side: a form's button and, level
  // with it, another window's check box, which tesseract joins into one line.
  const Rect area{0, 0, 1280, 800};
  const Json framebuffer = Json::parse(R"({"background": "#f6f5f4", "texts": [
      {"x": 60, "y": 120, "text": "Press Me", "size": 10, "color": "#2e3436"},
      {"x": 60, "y": 240, "text": "Place Order", "size": 10, "color": "#2e3436"},
      {"x": 330, "y": 240, "text": "Remember me", "size": 10, "color": "#2e3436"},
      {"x": 840, "y": 300, "text": "Check it", "size": 10, "color": "#2e3436"},
      {"x": 440, "y": 420, "text": "Small", "size": 10, "color": "#2e3436"},
      {"x": 700, "y": 520, "text": "Your name, please:", "size": 10, "color": "#2e3436"}]})");
  const RgbaImage image = drawnPicture(framebuffer, area);
  TesseractTextRecognizer& recognizer = sharedRecognizer();
  const auto lines = recognizer.recognize(image, {"en"});
  ASSERT_TRUE(lines.ok()) << lines.error();
  // Each word's middle, in pixels of the screen, by its text.
  std::map<std::string, std::pair<double, double>> middles;
  std::vector<std::string> texts;
  for (const RecognizedLine& line : lines.value()) {
    texts.push_back(line.text);
    std::string joined;
    double confidences = 0;
    for (const RecognizedWord& word : line.words) {
      joined += (joined.empty() ? "" : " ") + word.text;
      middles[word.text] = {(word.box.x + word.box.width / 2) * 1280, (1 - word.box.y - word.box.height / 2) * 800};
      confidences += word.confidence;
    }
    EXPECT_EQ(joined, line.text) << "every word of the line is placed";
    // Words are rated on their line's scale: a line made of some of them is rated alike.
    if (!line.words.empty()) {
      EXPECT_NEAR(confidences / static_cast<double>(line.words.size()), line.confidence, 0.01) << line.text;
    }
  }
  for (const char* label : {"Press Me", "Check it", "Small", "Your name, please:"}) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), label) != texts.end()) << ::testing::PrintToString(texts);
  }
  struct Case {
    const char* word;
    double left, right;  // where the drawn word lies across the screen, in pixels
  };
  const Case cases[] = {{"Place", 60, 100}, {"Order", 95, 130}, {"Remember", 330, 390}, {"me", 385, 410}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(middles.contains(c.word)) << ::testing::PrintToString(texts);
    EXPECT_GT(middles[c.word].first, c.left);
    EXPECT_LT(middles[c.word].first, c.right);
    EXPECT_NEAR(middles[c.word].second, 236, 6);
  }
}

TEST_F(TesseractRecognizer, ReadsTheWindowsOnADesktopOfAnyColour) {
  // A whole 96-dpi screen as a plain session shows it: light windows with ordinary labels
  // on a desktop of one colour. Tesseract alone reads nothing of them once the desktop is
  // black: the screen is then mostly dark, and it takes the light windows for letters. With
  // a white browser over the desktop's left half, the screen is mostly light, yet a window
  // alone on the black right half still loses its labels.
  const char* const twoWindows = R"({"rects": [
        {"x": 40, "y": 420, "width": 380, "height": 140, "color": "#f6f5f4"},
        {"x": 420, "y": 420, "width": 440, "height": 140, "color": "#f6f5f4"}],
      "texts": [
        {"x": 200, "y": 450, "text": "Place Order", "size": 10, "color": "#2e3436"},
        {"x": 600, "y": 450, "text": "Remember me", "size": 10, "color": "#2e3436"},
        {"x": 60, "y": 530, "text": "Your name, please:", "size": 10, "color": "#2e3436"}]})";
  const char* const browserBeside = R"({"rects": [
        {"x": 0, "y": 0, "width": 640, "height": 800, "color": "#ffffff"},
        {"x": 750, "y": 60, "width": 420, "height": 260, "color": "#f6f5f4"},
        {"x": 660, "y": 380, "width": 520, "height": 380, "color": "#ffffff"}],
      "texts": [
        {"x": 20, "y": 200, "text": "Place Order", "size": 10, "color": "#000000"},
        {"x": 140, "y": 200, "text": "Remember me", "size": 10, "color": "#000000"},
        {"x": 900, "y": 85, "text": "Your name, please:", "size": 10, "color": "#2e3436"}]})";
  struct Case {
    const char* desktop;
    const char* scene;
  };
  const Case cases[] = {{"#000000", twoWindows}, {"#2b2f38", twoWindows}, {"#3465a4", twoWindows},
                        {"#f6f5f4", twoWindows}, {"#000000", browserBeside}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.desktop) + (c.scene == browserBeside ? " beside a browser" : ""));
    const Rect area{0, 0, 1280, 800};
    Json framebuffer = Json::parse(c.scene);
    framebuffer["background"] = c.desktop;
    const RgbaImage image = drawnPicture(framebuffer, area);
    TesseractTextRecognizer& recognizer = sharedRecognizer();
    const auto lines = recognizer.recognize(image, {"en"});
    ASSERT_TRUE(lines.ok()) << lines.error();
    const std::vector<std::string> texts = lineTexts(lines.value());
    const auto read = [&](const char* label) { return std::find(texts.begin(), texts.end(), label) != texts.end(); };
    EXPECT_TRUE(read("Your name, please:")) << ::testing::PrintToString(texts);
    // The two windows' level labels, whether tesseract joins them or not.
    EXPECT_TRUE(read("Place Order Remember me") || (read("Place Order") && read("Remember me")))
        << ::testing::PrintToString(texts);
  }
}

TEST_F(TesseractRecognizer, ReadsDarkPicturesOfEverySizeAndKeepsNothingOfThem) {
  // Dark pictures are thresholded by neighbourhood, which tesseract cannot do for a picture
  // or a line narrower than its smallest neighbourhood: it then failed the reading and kept
  // a grey copy of the picture for good, which the leak check reports when the process ends.
  const auto dark = [](std::int64_t width, std::int64_t height) {
    RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 16)};
    for (std::size_t alpha = 3; alpha < image.pixels.size(); alpha += 4) image.pixels[alpha] = 255;
    return image;
  };
  struct Case {
    std::int64_t width, height;
  };
  // Enlarged three times before reading: 3, 6 and 9 pixels on the short side.
  const Case cases[] = {{1, 1}, {2, 2}, {1, 40}, {40, 2}, {3, 3}, {120, 3}};
  TesseractTextRecognizer& recognizer = sharedRecognizer();
  for (const Case& c : cases) {
    for (const bool lineByLine : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                   (lineByLine ? " line by line" : " the page at once"));
      const RgbaImage image = dark(c.width, c.height);
      ASSERT_TRUE(darkAreasInverted(image).has_value());
      RecognizedLineMemory memory;
      const auto lines =
          recognizer.recognizeWithOptions(image, {"en"}, TextRecognitionOptions{false, nullptr, lineByLine ? &memory : nullptr});
      EXPECT_EQ(textsOf(lines), std::vector<std::string>{});
    }
  }
  // The recognizer reads a dark window's text after them as a fresh one does.
  const RgbaImage window =
      drawnPicture(Json::parse(R"({"background": "#101010", "texts": [
          {"x": 20, "y": 120, "text": "INVOICE 4471", "size": 48, "color": "#f0f0f0"}]})"),
                   Rect{0, 0, 640, 240});
  RecognizedLineMemory memory;
  EXPECT_EQ(textsOf(recognizer.recognizeWithOptions(window, {"en"}, TextRecognitionOptions{false, nullptr, &memory})),
            std::vector<std::string>{"INVOICE 4471"});
  EXPECT_EQ(textsOf(recognizer.recognize(window, {"en"})), std::vector<std::string>{"INVOICE 4471"});
}

TEST(DarkAreas, OnlyDarkAreasAsLargeAsAWindowAreInverted) {
  // A picture of `ground` with a light square (or dark, on a light ground) in its middle.
  const auto picture = [](std::uint8_t ground, std::uint8_t square, std::int64_t side) {
    RgbaImage image{100, 100, std::vector<std::uint8_t>(100 * 100 * 4, 255)};
    for (std::int64_t y = 0; y < 100; ++y) {
      for (std::int64_t x = 0; x < 100; ++x) {
        const bool inside = std::abs(x - 50) < side / 2 && std::abs(y - 50) < side / 2;
        std::uint8_t* pixel = image.pixels.data() + (y * 100 + x) * 4;
        pixel[0] = pixel[1] = pixel[2] = inside ? square : ground;
        pixel[3] = 200;
      }
    }
    return image;
  };
  const auto grey = [](const RgbaImage& image, std::int64_t x, std::int64_t y) {
    return static_cast<int>(image.pixels[static_cast<std::size_t>((y * 100 + x) * 4)]);
  };
  // Light with a dark mark too small for a window (a bold letter's stroke): read as it is.
  EXPECT_FALSE(darkAreasInverted(picture(240, 20, 6)).has_value());
  EXPECT_FALSE(darkAreasInverted(picture(240, 240, 0)).has_value());
  EXPECT_FALSE(darkAreasInverted(RgbaImage{4, 4, {}}).has_value());
  // Mostly light with a large dark area: the area turns light up to its edge.
  const std::optional<RgbaImage> panel = darkAreasInverted(picture(240, 20, 60));
  ASSERT_TRUE(panel.has_value());
  EXPECT_EQ(grey(*panel, 0, 0), 240);
  EXPECT_EQ(grey(*panel, 20, 50), 240);
  EXPECT_EQ(grey(*panel, 21, 50), 235);
  EXPECT_EQ(grey(*panel, 50, 50), 235);
  // Mostly dark: the dark ground turns light up to the light square's edge, the square and
  // its alpha stay.
  const std::optional<RgbaImage> inverted = darkAreasInverted(picture(10, 240, 40));
  ASSERT_TRUE(inverted.has_value());
  EXPECT_EQ(grey(*inverted, 0, 0), 245);
  EXPECT_EQ(grey(*inverted, 29, 50), 245);
  EXPECT_EQ(grey(*inverted, 31, 50), 240);
  EXPECT_EQ(grey(*inverted, 50, 50), 240);
  EXPECT_EQ(inverted->pixels[3], 200);
}

TEST(ScreenTextScale, SmallCapturesAreEnlargedWithinABound) {
  const std::pair<std::pair<std::int64_t, std::int64_t>, int> cases[] = {
      {{420, 200}, 3}, {{640, 480}, 3}, {{1000, 800}, 2}, {{1280, 800}, 2}, {{1920, 1200}, 2},
      {{2560, 1440}, 1}, {{3840, 2160}, 1}, {{0, 10}, 1}, {{10, -1}, 1},
  };
  for (const auto& [size, scale] : cases) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    EXPECT_EQ(recognitionScale(size.first, size.second), scale);
  }
  // Two pixels, black and white, become a ramp between them; the corners keep their own.
  const RgbaImage pair{2, 1, {0, 0, 0, 255, 255, 255, 255, 255}};
  const RgbaImage wide = enlargedImage(pair, 3);
  ASSERT_EQ(wide.width, 6);
  ASSERT_EQ(wide.height, 3);
  std::vector<int> reds;
  for (std::int64_t x = 0; x < wide.width; ++x) reds.push_back(wide.pixels[static_cast<std::size_t>(x * 4)]);
  EXPECT_EQ(reds, (std::vector<int>{0, 0, 85, 170, 255, 255}));
  EXPECT_EQ(wide.pixels[3], 255);
  // A factor of one, or a picture missing its pixels, comes back as it is.
  EXPECT_EQ(enlargedImage(pair, 1).pixels, pair.pixels);
  const RgbaImage hollow{4, 4, {}};
  EXPECT_EQ(enlargedImage(hollow, 3).width, 4);
}

// Bilinear enlargement computed pixel by pixel, as the recognizer's enlargement is defined:
// each new pixel's centre mapped into the source, clamped to it, and blended between its
// four nearest pixels, rounded half away from zero.
RgbaImage enlargedPixelByPixel(const RgbaImage& image, int factor) {
  RgbaImage out{image.width * factor, image.height * factor, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width * out.height * 4));
  const auto at = [&](std::int64_t x, std::int64_t y, int channel) {
    return static_cast<double>(image.pixels[static_cast<std::size_t>((y * image.width + x) * 4 + channel)]);
  };
  for (std::int64_t y = 0; y < out.height; ++y) {
    const double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, static_cast<double>(image.height - 1));
    const auto y0 = static_cast<std::int64_t>(sy);
    const std::int64_t y1 = std::min(y0 + 1, image.height - 1);
    for (std::int64_t x = 0; x < out.width; ++x) {
      const double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, static_cast<double>(image.width - 1));
      const auto x0 = static_cast<std::int64_t>(sx);
      const std::int64_t x1 = std::min(x0 + 1, image.width - 1);
      for (int channel = 0; channel < 4; ++channel) {
        const double top = at(x0, y0, channel) * (1 - (sx - x0)) + at(x1, y0, channel) * (sx - x0);
        const double bottom = at(x0, y1, channel) * (1 - (sx - x0)) + at(x1, y1, channel) * (sx - x0);
        out.pixels[static_cast<std::size_t>((y * out.width + x) * 4 + channel)] =
            static_cast<std::uint8_t>(std::lround(top * (1 - (sy - y0)) + bottom * (sy - y0)));
      }
    }
  }
  return out;
}

TEST(ScreenTextScale, EnlargementEqualsTheBlendOfEveryPixelComputedAlone) {
  // Random pixels (every blend and every rounding tie occurs), text-like pictures of only
  // black and white, and the edges: a single pixel, one row, one column.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  struct Case {
    std::int64_t width, height;
    int factor;
    bool twoTone;
  };
  const Case cases[] = {{37, 23, 2, false}, {37, 23, 3, false}, {64, 9, 2, true}, {1, 1, 3, false},
                        {13, 1, 2, false},  {1, 11, 3, false},  {5, 4, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " x" + std::to_string(c.factor));
    RgbaImage picture{c.width, c.height, {}};
    for (std::int64_t i = 0; i < c.width * c.height * 4; ++i)
      picture.pixels.push_back(c.twoTone ? (next() & 1 ? 255 : 0) : next());
    const RgbaImage enlarged = enlargedImage(picture, c.factor);
    const RgbaImage expected = enlargedPixelByPixel(picture, c.factor);
    EXPECT_EQ(enlarged.width, expected.width);
    EXPECT_EQ(enlarged.height, expected.height);
    EXPECT_EQ(enlarged.pixels, expected.pixels);
  }
}

TEST(NormalizedBox, PixelRectanglesFlipToBottomLeftOrigin) {
  const NormalizedBox box = normalizedBoxOfPixels(0, 0, 200, 100, 400, 200);
  EXPECT_DOUBLE_EQ(box.x, 0);
  EXPECT_DOUBLE_EQ(box.y, 0.5);
  EXPECT_DOUBLE_EQ(box.width, 0.5);
  EXPECT_DOUBLE_EQ(box.height, 0.5);
}

TEST(LineOfWords, TakesItsTextFromTheLineAndItsBoxAndConfidenceFromTheWords) {
  // Each word a box of its own along one row; the line's own box and confidence differ.
  const auto wordAt = [](const char* text, double left, double right, float confidence) {
    return RecognizedWord{text, NormalizedBox{left, 0.25, right - left, 0.125}, confidence};
  };
  const RecognizedLine line{"Place  Order Ord er", 0.9f, NormalizedBox{0, 0, 1, 1},
                            {wordAt("Place", 0.0625, 0.125, 1.0f), wordAt("Order", 0.1875, 0.25, 0.5f),
                             wordAt("Ord", 0.5, 0.5625, 0.25f), wordAt("er", 0.625, 0.75, 0.75f)}};
  struct Case {
    std::size_t first, last;
    std::optional<std::string> text;  // nothing: no line
    double left = 0, right = 0;
    float confidence = 0;
  };
  const Case cases[] = {
      {0, 2, "Place  Order", 0.0625, 0.25, 0.75f},  // the spacing between words kept
      {1, 2, "Order", 0.1875, 0.25, 0.5f},
      {2, 4, "Ord er", 0.5, 0.75, 0.5f},  // each word found after the one before
      {0, 4, "Place  Order Ord er", 0.0625, 0.75, 0.625f},
      {2, 2, std::nullopt},
      {3, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    const std::optional<RecognizedLine> made = lineOfWords(line, c.first, c.last);
    ASSERT_EQ(made.has_value(), c.text.has_value());
    if (!made) continue;
    EXPECT_EQ(made->text, *c.text);
    EXPECT_EQ(made->confidence, c.confidence);
    EXPECT_DOUBLE_EQ(made->box.x, c.left);
    EXPECT_DOUBLE_EQ(made->box.width, c.right - c.left);
    EXPECT_DOUBLE_EQ(made->box.y, 0.25);
    EXPECT_DOUBLE_EQ(made->box.height, 0.125);
    ASSERT_EQ(made->words.size(), c.last - c.first);
    EXPECT_EQ(made->words.front().text, line.words[c.first].text);
  }
  // A word missing from the text breaks the line's promise: no line is made past it.
  RecognizedLine broken = line;
  broken.words[1].text = "Ordre";
  EXPECT_TRUE(lineOfWords(broken, 0, 1).has_value());
  EXPECT_FALSE(lineOfWords(broken, 0, 2).has_value());
  EXPECT_FALSE(lineOfWords(broken, 2, 3).has_value());
}

}  // namespace
}  // namespace orvanel::platform
