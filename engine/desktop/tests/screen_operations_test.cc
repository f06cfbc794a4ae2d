// capture, read_text and read_barcodes on a small simulated screen with scripted recognizers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/desktop/desktop_operations.h"
#include "engine/dispatch/native_engine.h"
#include "base/testing/temp_directory.h"
#include "engine/testing/engine_test_home.h"
#include "engine/desktop/tests/recognition_fakes.h"
#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

using testing::ScriptedBarcodeDetector;
using testing::ScriptedTextRecognizer;

const char* kScreen = R"({
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 64, "height": 32}}],
  "framebuffer": {"background": "#336699", "rects": [{"x": 4, "y": 4, "width": 8, "height": 8, "color": "#ffffff"}]}
})";

platform::RecognizedLine line(const std::string& text, float confidence = 0.5f) {
  return platform::RecognizedLine{text, confidence, platform::NormalizedBox{0, 0.5, 0.5, 0.5}};
}

class ScreenOperations : public ::testing::Test {
 protected:
  std::unique_ptr<platform::sim::SimDesktop> desktop = testing::simulatedDesktop(kScreen);
  ScriptedTextRecognizer text;
  ScriptedBarcodeDetector barcodes;
  NativeEngine engine{hermeticEngineEnvironment(),
                      {.desktop = &*desktop, .textRecognizer = &text, .barcodeDetector = &barcodes}};
};

TEST_F(ScreenOperations, MapsNormalisedBoxesToScreenPointsWhateverThePixelDensity) {
  text.lines = {line("Top left", 0.93f)};
  // The picture has twice the pixels of the 200 by 100 point region it shows.
  const platform::RgbaImage picture{400, 200, std::vector<std::uint8_t>(400 * 200 * 4, 255)};
  const Json reply = recognizeText(engine.context(), Json::object(), picture, platform::Rect{10, 20, 200, 100});
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["region"], (Json{{"x", 10}, {"y", 20}, {"width", 200}, {"height", 100}}));
  const Json& match = reply["matches"][0];
  EXPECT_EQ(match["bounds"], (Json{{"x", 10}, {"y", 20}, {"width", 100}, {"height", 50}}));
  EXPECT_EQ(match["center"], (Json{{"x", 60}, {"y", 45}}));
  EXPECT_EQ(match["confidence"].get<double>(), 0.93);
  EXPECT_EQ(match["text"], "Top left");
}

TEST_F(ScreenOperations, LimitIsClampedAndCountsOnlyKeptLines) {
  for (int i = 0; i < 600; ++i) text.lines.push_back(line(i % 2 == 0 ? "Save As…" : "other"));
  struct Case {
    Json request;
    std::size_t count;
  };
  const Case cases[] = {
      {Json::object(), 100},
      {Json{{"limit", 0}}, 1},
      {Json{{"limit", -3}}, 1},
      {Json{{"limit", 10000}}, 500},
      {Json{{"limit", 2.5}}, 100},
      {Json{{"limit", "250"}}, 100},
      {Json{{"limit", 7.0}}, 7},
      {Json{{"limit", 1}, {"find", "SAVE"}}, 1},
      {Json{{"limit", 400}, {"find", "save"}}, 300},
      {Json{{"find", "zzzz"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    Json request = c.request;
    request["op"] = "read_text";
    const Json reply = engine.dispatch(request);
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["count"], c.count);
    EXPECT_EQ(reply["matches"].size(), c.count);
    if (c.request.contains("find") && c.count > 0) {
      EXPECT_EQ(reply["matches"][0]["text"], "Save As…");  // its case kept
    }
  }
}

TEST_F(ScreenOperations, LanguagesPassOnlyAsANonEmptyArrayOfTexts) {
  struct Case {
    Json languages;
    std::vector<std::string> passed;
  };
  const Case cases[] = {
      {Json::array({"ja-JP", "en-US"}), {"ja-JP", "en-US"}},
      {Json::array(), {}},
      {"en-US", {}},
      {Json::array({"en", 3}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languages.dump());
    (void)engine.dispatch(Json{{"op", "read_text"}, {"languages", c.languages}});
    EXPECT_EQ(text.languagesAsked.back(), c.passed);
  }
  text.error = "text recognition does not support the language xx";
  EXPECT_EQ(engine.dispatch(Json{{"op", "read_text"}})["error"],
            (Json{{"code", "ocr_failed"}, {"message", "text recognition does not support the language xx"}}));
}

TEST_F(ScreenOperations, RegionErrorsComeBeforePermissionAndKeepTheirOwnCodes) {
  struct Case {
    Json request;
    std::string code;
    std::string message;
  };
  const std::string tooLarge = "capture region exceeds the 32 megapixel or 16384 pixel dimension limit";
  const Case cases[] = {
      {Json{{"op", "read_text"}, {"region", "1,2,3"}}, "invalid_region",
       "region must be finite x,y,width,height with positive size"},
      {Json{{"op", "read_text"}, {"region", "0,0,16385,1"}}, "capture_region_too_large", tooLarge},
      {Json{{"op", "read_barcodes"}, {"region", "1,2,3"}}, "invalid_region",
       "barcode region must be finite x,y,width,height"},
      {Json{{"op", "read_barcodes"}, {"region", "0,0,16385,1"}}, "capture_failed",
       "CaptureGeometryError(code: \"capture_region_too_large\", message: \"" + tooLarge + "\")"},
      {Json{{"op", "capture"}, {"region", "0,0,16385,1"}}, "capture_region_too_large", tooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Json reply = engine.dispatch(c.request);
    EXPECT_EQ(reply["error"], (Json{{"code", c.code}, {"message", c.message}}));
  }
}

TEST_F(ScreenOperations, InlineCaptureHonoursTheClampedByteLimit) {
  const Json full = engine.dispatch(Json{{"op", "capture"}});
  ASSERT_EQ(full["ok"], true) << full;
  const std::int64_t bytes = full["bytes"].get<std::int64_t>();
  EXPECT_EQ(full["region"], (Json{{"x", 0}, {"y", 0}, {"width", 64}, {"height", 32}}));
  struct Case {
    Json maxBytes;
    bool fits;
  };
  const Case cases[] = {{bytes, true},  {bytes - 1, false}, {0, false},   {-5, false},
                        {2.5, true},    {"1", true},        {1e12, true}, {Json(nullptr), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxBytes.dump());
    const Json reply = engine.dispatch(Json{{"op", "capture"}, {"max_bytes", c.maxBytes}});
    if (c.fits) {
      EXPECT_EQ(reply["ok"], true) << reply;
      EXPECT_EQ(reply["sha256"], full["sha256"]);  // the same pixels give the same PNG
    } else {
      EXPECT_EQ(reply["error"]["code"], "capture_too_large");
    }
  }
  // An output that is not text counts as absent: the picture comes back inline.
  EXPECT_TRUE(engine.dispatch(Json{{"op", "capture"}, {"output", 5}}).contains("base64"));
}

// The audit log's lines as [phase, output, ok] triples.
Json auditTriples(const std::string& logPath) {
  Json triples = Json::array();
  const std::string text = test_support::readFile(logPath);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const Json record = Json::parse(text.substr(start, end - start));
    triples.push_back(Json::array({record["phase"], record.value("output", ""), record["ok"]}));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return triples;
}

TEST_F(ScreenOperations, CaptureWritesOnlyANewFileAtAnAbsolutePathAndAuditsIt) {
  test_support::TempDirectory folder;
  Environment environment = hermeticEngineEnvironment();
  const std::string log = folder.write("logs/audit.jsonl", "");
  ASSERT_EQ(::chmod((folder / "logs").c_str(), 0700), 0);
  environment["ORVANEL_AUDIT_PATH"] = log;
  environment["ORVANEL_KNOWLEDGE_HOME"] = folder / "knowledge";
  folder.folder("knowledge");
  folder.link(folder / "logs", "linked-logs");
  const std::string existing = folder.write("existing.png", "kept");
  NativeEngine writer{environment, {.desktop = &*desktop}};

  struct Case {
    std::string output;
    std::string code;
    std::string message;
  };
  const std::string ownFile = "capture output may not be one of the engine's own files";
  const Case refused[] = {
      {existing, "capture_write_failed", "create " + existing + ": File exists"},
      {log, "invalid_path", ownFile},
      {log + ".lock", "invalid_path", ownFile},
      {log + ".2", "invalid_path", ownFile},
      {folder / "logs/../logs/audit.jsonl", "invalid_path", ownFile},
      {folder / "linked-logs/audit.jsonl", "invalid_path", ownFile},
      {folder / "knowledge/new/shot.png", "invalid_path", ownFile},
      {"shot.png", "invalid_path", "capture output must be an absolute path"},
      {"./" + folder.path().substr(1) + "/relative.png", "invalid_path",
       "capture output must be an absolute path"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.output);
    const Json reply = writer.dispatch(Json{{"op", "capture"}, {"output", c.output}});
    EXPECT_EQ(reply["error"], (Json{{"code", c.code}, {"message", c.message}}));
  }
  EXPECT_EQ(test_support::readFile(existing), "kept");
  EXPECT_FALSE(std::filesystem::exists(folder / "knowledge/new"));
  EXPECT_FALSE(std::filesystem::exists("shot.png"));
  // Refused writes leave their records; the log itself was never replaced.
  Json expected = Json::array();
  for (const Case& c : refused) {
    expected.push_back(Json::array({"intent", c.output, false}));
    expected.push_back(Json::array({"result", c.output, false}));
  }
  EXPECT_EQ(auditTriples(log), expected);

  const std::string fresh = folder / "shots/a.png";
  const Json written = writer.dispatch(Json{{"op", "capture"}, {"output", fresh}});
  ASSERT_EQ(written["ok"], true) << written;
  EXPECT_EQ(written["output"], fresh);
  EXPECT_EQ(test_support::readFile(fresh).size(), written["bytes"].get<std::size_t>());
  expected.push_back(Json::array({"intent", fresh, false}));
  expected.push_back(Json::array({"result", fresh, true}));
  EXPECT_EQ(auditTriples(log), expected);

  // A picture returned inline changes nothing and leaves no record.
  ASSERT_EQ(writer.dispatch(Json{{"op", "capture"}})["ok"], true);
  ASSERT_EQ(writer.dispatch(Json{{"op", "capture"}, {"output", 5}})["ok"], true);
  EXPECT_EQ(auditTriples(log), expected);
}

TEST_F(ScreenOperations, BarcodesMapLikeTextAndRespectTheLimit) {
  for (int i = 0; i < 3; ++i) {
    barcodes.barcodes.push_back(platform::DetectedBarcode{
        i == 0 ? "" : "p" + std::to_string(i), "QRCode", 1, platform::NormalizedBox{0.5, 0, 0.5, 0.5}});
  }
  const Json reply = engine.dispatch(Json{{"op", "read_barcodes"}, {"limit", 2}, {"region", "0,0,20,10"}});
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["count"], 2);
  EXPECT_EQ(reply["barcodes"][0],
            (Json{{"payload", ""},
                  {"symbology", "QRCode"},
                  {"confidence", 1},
                  {"bounds", Json{{"x", 10}, {"y", 5}, {"width", 10}, {"height", 5}}}}));
  barcodes.error = "zxing failed";
  EXPECT_EQ(engine.dispatch(Json{{"op", "read_barcodes"}})["error"],
            (Json{{"code", "barcode_detection_failed"}, {"message", "zxing failed"}}));
}

}  // namespace
}  // namespace orvanel::engine
