#include "app/history/history_records.h"

#include <gtest/gtest.h>

#include <map>

#include "base/json_reader.h"

namespace orvanel::app {
namespace {

Json parsed(std::string_view text) { return parseJsonDocument(text).value(); }

TEST(HistoryRecords, EntriesLeaveOutAbsentKeysAndReadNullAsAbsent) {
  const HistoryEntry bare{1772445600, "Editor", "hello", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(jsonText(toJson(bare)), R"({"app":"Editor","text":"hello","timestamp":1772445600})");

  const Result<HistoryEntry> decoded = entryFromJson(
      parsed(R"({"timestamp":1.5,"app":"A","text":"t","window":null,"url":"u","bundle":null,"extra":[1]})"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().timestamp, 1.5);
  EXPECT_FALSE(decoded.value().window.has_value());
  EXPECT_EQ(decoded.value().url, "u");
  EXPECT_FALSE(decoded.value().bundle.has_value());
}

TEST(HistoryRecords, DecodingFailsOnMissingOrMistypedRequiredKeys) {
  const char* refused[] = {
      R"({"timestamp":1,"app":"A"})",                     // no text
      R"({"timestamp":true,"app":"A","text":"t"})",       // a Boolean is never a number
      R"({"timestamp":"1","app":"A","text":"t"})",
      R"({"timestamp":1,"app":"A","text":"t","window":3})",
      R"([1])",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(entryFromJson(parsed(text)).ok());
  }
}

TEST(HistoryRecords, AppsWithoutAndWithAnEmptyBundleAreDifferentKeys) {
  std::map<hands::HistoryApp, int> keys;
  keys[hands::HistoryApp{"Mail", std::nullopt}] = 1;
  keys[hands::HistoryApp{"Mail", ""}] = 2;
  keys[hands::HistoryApp{"Mail", std::nullopt}] += 10;
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ((keys[hands::HistoryApp{"Mail", std::nullopt}]), 11);
  EXPECT_EQ(jsonText(toJson(hands::HistoryApp{"Mail", std::nullopt})), R"({"name":"Mail"})");
}

TEST(HistoryRecords, BlocksRoundTripAndEqualListsEncodeIdentically) {
  hands::HistoryBlock block;
  block.start = 1772445600;
  block.end = 1772446200;
  block.title = "Work in Editor";
  block.summary = "Report";
  block.apps = {hands::HistoryApp{"Editor", "org.example.editor"}};
  block.entryCount = 10;
  block.source = "rules";
  EXPECT_EQ(jsonText(toJson(block)).find("lastEntryID"), std::string::npos);
  block.lastEntryID = 9007199254740993;  // beyond a double's exact integers
  block.deletionRevision = 2;
  const std::string text = jsonText(toJson(block));
  const Result<hands::HistoryBlock> back = blockFromJson(parsed(text));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().lastEntryID, 9007199254740993);
  EXPECT_EQ(jsonText(toJson(back.value())), text);

  hands::HistoryBlock copy = block;
  EXPECT_EQ(jsonText(toJson(std::vector<hands::HistoryApp>(block.apps))), jsonText(toJson(copy.apps)));
  EXPECT_TRUE(blockFromJson(parsed(R"({"start":1,"end":2,"title":"t","summary":"s","apps":[],"entryCount":2.0,)"
                                   R"("source":"rules","created":0})"))
                  .ok());
  EXPECT_FALSE(blockFromJson(parsed(R"({"start":1,"end":2,"title":"t","summary":"s","apps":[],"entryCount":2.5,)"
                                    R"("source":"rules","created":0})"))
                   .ok());
}

TEST(HistoryRecords, SegmentsKeepPresentEmptyUrlsApartFromAbsentOnes) {
  HistorySegment segment;
  segment.id = 4;
  segment.app = "Browser";
  segment.url = "";
  segment.titles = {"A", "B"};
  const Result<HistorySegment> back = segmentFromJson(toJson(segment));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().url, "");
  EXPECT_FALSE(back.value().bundle.has_value());
  EXPECT_EQ(back.value().titles, segment.titles);
  EXPECT_FALSE(titlesFromText("").ok());
  EXPECT_FALSE(titlesFromText(R"(["a",1])").ok());
}

}  // namespace
}  // namespace orvanel::app
