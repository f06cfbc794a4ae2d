#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <iterator>

#include "platform/desktop/sim/framebuffer_renderer.h"
#include "platform/recognition/normalized_box.h"
#include "platform/recognition/tesseract_text_recognizer.h"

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

TEST(TesseractRecognizer, UnknownOrMissingLanguagesFailNamingThem) {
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

TEST(TesseractRecognizer, ReadsTextOnTheCallersThreadAlone) {
  const Rect area{0, 0, 640, 240};
  const Json framebuffer = Json::parse(R"({"background": "#ffffff", "texts": [
      {"x": 20, "y": 120, "text": "INVOICE 4471", "size": 48, "color": "#000000"}]})");
  sim::SimDisplay display;
  display.bounds = area;
  const RgbaImage image = sim::renderFramebuffer(framebuffer, {display}, nullptr, area);
  const std::size_t before = threadsOfThisProcess();
  TesseractTextRecognizer recognizer;
  const auto lines = recognizer.recognize(image, {"en"});
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines.value().size(), 1u);
  EXPECT_NE(lines.value()[0].text.find("INVOICE"), std::string::npos);
  // Threads started for a parallel region stay parked in the runtime's pool afterwards.
  EXPECT_EQ(threadsOfThisProcess(), before);
}

RgbaImage drawnInvoice() {
  const Rect area{0, 0, 640, 240};
  const Json framebuffer = Json::parse(R"({"background": "#ffffff", "texts": [
      {"x": 20, "y": 120, "text": "INVOICE 4471", "size": 48, "color": "#000000"}]})");
  sim::SimDisplay display;
  display.bounds = area;
  return sim::renderFramebuffer(framebuffer, {display}, nullptr, area);
}

TEST(TesseractRecognizer, OptionsChooseTheWordListsAndACancelledReadingLeavesTheNextOneWhole) {
  const RgbaImage image = drawnInvoice();
  TesseractTextRecognizer recognizer;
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

TEST(TesseractRecognizer, AFlagRaisedWhileItReadsEndsTheReadingAsCancelled) {
  // A page of many lines keeps tesseract busy; the flag goes up as soon as it has started.
  const Rect area{0, 0, 1200, 1400};
  Json texts = Json::array();
  for (int line = 0; line < 30; ++line) {
    texts.push_back(Json{{"x", 20}, {"y", 40 + line * 44}, {"text", "LEDGER ENTRY " + std::to_string(line * 7919)},
                         {"size", 32}, {"color", "#000000"}});
  }
  sim::SimDisplay display;
  display.bounds = area;
  const RgbaImage page =
      sim::renderFramebuffer(Json{{"background", "#ffffff"}, {"texts", texts}}, {display}, nullptr, area);
  TesseractTextRecognizer recognizer;
  std::atomic<bool> cancel{false};
  std::atomic<bool> started{false};
  Result<std::vector<RecognizedLine>> lines = Error{"not run"};
  std::thread reader([&] {
    started = true;
    lines = recognizer.recognizeWithOptions(page, {"en"}, TextRecognitionOptions{false, &cancel});
  });
  while (!started) std::this_thread::yield();
  cancel = true;
  reader.join();
  // Whatever tesseract had read by then is not an answer.
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error(), kTextRecognitionCancelled);
}

TEST(NormalizedBox, PixelRectanglesFlipToBottomLeftOrigin) {
  const NormalizedBox box = normalizedBoxOfPixels(0, 0, 200, 100, 400, 200);
  EXPECT_DOUBLE_EQ(box.x, 0);
  EXPECT_DOUBLE_EQ(box.y, 0.5);
  EXPECT_DOUBLE_EQ(box.width, 0.5);
  EXPECT_DOUBLE_EQ(box.height, 0.5);
}

}  // namespace
}  // namespace orvanel::platform
