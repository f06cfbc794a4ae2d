#include "engine/desktop/capture_geometry.h"

#include <gtest/gtest.h>

#include "engine/desktop/tests/capture_desktop_fake.h"

namespace orvanel::engine {
namespace {

using platform::Rect;
using testing::CaptureDesktopFake;

void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_EQ(actual.x, expected.x);
  EXPECT_EQ(actual.y, expected.y);
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
}

TEST(ParseCaptureRegion, ReadsFourFiniteNumbersWithPositiveSize) {
  struct Case {
    std::string text;
    std::optional<Rect> expected;  // none: "invalid_region"
  };
  const Case cases[] = {
      {"100,200,640,480", Rect{100, 200, 640, 480}},
      {" 10, 20 ,300,400 ", Rect{10, 20, 300, 400}},
      {"\t10,\t20,300,400\t", Rect{10, 20, 300, 400}},
      {"\u00a010,20\u3000,300,400", Rect{10, 20, 300, 400}},  // Unicode space separators
      {"10,,20,300,400", Rect{10, 20, 300, 400}},               // empty piece dropped
      {",10,20,300,400,", Rect{10, 20, 300, 400}},
      {"10,20,300,400,abc", Rect{10, 20, 300, 400}},            // a non-number is skipped
      {"-1920,0,1920,1080", Rect{-1920, 0, 1920, 1080}},
      {"1e3,0,10,10", Rect{1000, 0, 10, 10}},
      {"0x10,0,10,10", Rect{16, 0, 10, 10}},                    // hexadecimal
      {"10,20,300,400,5", std::nullopt},                        // five numbers
      {"1,2,3", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"10,20,0,400", std::nullopt},
      {"10,20,300,-4", std::nullopt},
      {"inf,0,10,10", std::nullopt},
      {"nan,0,10,10", std::nullopt},
      {"0,0,infinity,10", std::nullopt},
      {"10,20,300,400\n", std::nullopt},  // the last piece keeps its line break
      {"10,20,300,\n400", std::nullopt},  // strtod would skip the leading line break
      {"10,20,300,400px", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = parseCaptureRegion(c.text);
    if (!c.expected) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().code, "invalid_region");
      EXPECT_EQ(result.error().message,
                "region must be finite x,y,width,height with positive size");
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_TRUE(result.value().has_value());
    expectRect(*result.value(), *c.expected);
  }
  const auto absent = parseCaptureRegion(std::nullopt);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent.value().has_value());
}

TEST(CaptureImage, ChecksLimitsOnTheIntegralAreaBeforeCapturing) {
  struct Case {
    Rect area;
    std::string code;  // empty: captured
    std::string message;
  };
  const std::string tooLarge = "capture region exceeds the 32 megapixel or 16384 pixel dimension limit";
  const Case cases[] = {
      {Rect{0, 0, 16384, 1953}, "", ""},
      {Rect{0, 0, 5656, 5656}, "", ""},
      {Rect{0, 0, 16384, 1954}, "capture_region_too_large", tooLarge},
      {Rect{0, 0, 5657, 5657}, "capture_region_too_large", tooLarge},
      {Rect{0, 0, 16385, 1}, "capture_region_too_large", tooLarge},
      {Rect{0.5, 0, 16384, 1}, "capture_region_too_large", tooLarge},  // integral: 16385 wide
      {Rect{1e308, 0, 1e308, 10}, "invalid_region", "capture bounds are not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.area.x) + " " + std::to_string(c.area.width) + "x" +
                 std::to_string(c.area.height));
    CaptureDesktopFake desktop;
    const auto result = captureImage(desktop, c.area);
    if (c.code.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(desktop.captured.size(), 1u);
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_TRUE(desktop.captured.empty());
  }
}

TEST(CaptureImage, CapturesTheIntegralAreaOrTheMainDisplay) {
  CaptureDesktopFake desktop;
  desktop.displays = {Rect{0, 0, 1280, 800}, Rect{1280, 0, 640, 480}};
  const auto region = captureImage(desktop, Rect{0.5, 0.5, 10, 10});
  ASSERT_TRUE(region.ok());
  expectRect(region.value().bounds, Rect{0, 0, 11, 11});
  expectRect(desktop.captured.back(), Rect{0, 0, 11, 11});
  const auto negative = captureImage(desktop, Rect{-10.25, -3.75, 5, 2.5});
  ASSERT_TRUE(negative.ok());
  expectRect(negative.value().bounds, Rect{-11, -4, 6, 3});
  const auto main = captureImage(desktop, std::nullopt);
  ASSERT_TRUE(main.ok());
  expectRect(main.value().bounds, Rect{0, 0, 1280, 800});
}

TEST(CaptureImage, ReportsNoImageAndOversizedImages) {
  CaptureDesktopFake desktop;
  desktop.picture = std::nullopt;
  auto none = captureImage(desktop, Rect{0, 0, 4, 4});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(describe(none.error()),
            "CaptureGeometryError(code: \"capture_failed\", message: \"the X server returned no image\")");
  struct Case {
    std::int64_t width, height;
    bool refused;
  };
  const Case cases[] = {{16385, 1, true}, {1, 16385, true}, {16384, 1953, false},
                        {16384, 1954, true}, {5, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    desktop.picture = platform::RgbaImage{c.width, c.height, {}};
    const auto result = captureImage(desktop, Rect{0, 0, 4, 4});
    EXPECT_EQ(!result.ok(), c.refused);
    if (c.refused) {
      EXPECT_EQ(result.error().code, "capture_result_too_large");
      EXPECT_EQ(result.error().message, "the X server returned an oversized image");
    }
  }
}

TEST(DesktopBounds, UnitesDisplaysWithGapsAndIsNullWithoutAny) {
  CaptureDesktopFake desktop;
  desktop.displays = {Rect{0, 0, 1920, 1080}, Rect{1920, 0, 2560, 1440}};
  DesktopRect sideBySide = desktopBounds(desktop);
  ASSERT_FALSE(sideBySide.null);
  expectRect(sideBySide.rect, Rect{0, 0, 4480, 1440});

  desktop.displays = {Rect{0, 0, 1920, 1080}, Rect{0, -1080, 1920, 1080}};
  DesktopRect stacked = desktopBounds(desktop);
  expectRect(stacked.rect, Rect{0, -1080, 1920, 2160});
  EXPECT_TRUE(stacked.contains(platform::Point{10, -500}));
  EXPECT_FALSE(stacked.contains(platform::Point{1920, 0}));

  desktop.displays.clear();
  const DesktopRect none = desktopBounds(desktop);
  EXPECT_TRUE(none.null);
  EXPECT_FALSE(none.contains(platform::Point{0, 0}));
}

}  // namespace
}  // namespace orvanel::engine
