#include <gtest/gtest.h>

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

TEST(NormalizedBox, PixelRectanglesFlipToBottomLeftOrigin) {
  const NormalizedBox box = normalizedBoxOfPixels(0, 0, 200, 100, 400, 200);
  EXPECT_DOUBLE_EQ(box.x, 0);
  EXPECT_DOUBLE_EQ(box.y, 0.5);
  EXPECT_DOUBLE_EQ(box.width, 0.5);
  EXPECT_DOUBLE_EQ(box.height, 0.5);
}

}  // namespace
}  // namespace orvanel::platform
