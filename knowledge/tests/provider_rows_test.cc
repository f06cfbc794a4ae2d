// The provider rows: every provider has a complete row, and each row's columns belong to
// the same provider, so what its encoder writes its own line reader and mapper read back.
#include "knowledge/readers/provider_rows.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvanel::knowledge {
namespace {

TEST(ProviderRows, EveryProviderHasACompleteRow) {
  ASSERT_EQ(providerRows().size(), kAllProviders.size());
  std::set<std::string_view> variables;
  std::set<std::string_view> roots;
  for (std::size_t i = 0; i < kAllProviders.size(); ++i) {
    const Provider provider = kAllProviders[i];
    SCOPED_TRACE(rawValue(provider));
    const ProviderRow& row = providerRow(provider);
    EXPECT_EQ(&row, &providerRows()[i]);
    EXPECT_EQ(row.provider, provider);
    EXPECT_TRUE(row.rootVariable.starts_with("ORVANEL_")) << row.rootVariable;
    EXPECT_FALSE(row.defaultRoot.empty());
    EXPECT_NE(row.defaultRoot.front(), '/') << "the default root lies under the home folder";
    EXPECT_TRUE(variables.insert(row.rootVariable).second) << "a variable moves one root";
    EXPECT_TRUE(roots.insert(row.defaultRoot).second);
    EXPECT_NE(row.placeRecord, nullptr);
    EXPECT_NE(row.isPlaced, nullptr);
    EXPECT_NE(row.isRelevant, nullptr);
    EXPECT_NE(row.recordTimestamp, nullptr);
    EXPECT_NE(row.message, nullptr);
    EXPECT_NE(row.translate, nullptr);
    if (row.form == TranscriptForm::kJsonLines) {
      EXPECT_TRUE(row.translationFile.ends_with(".jsonl")) << row.translationFile;
      EXPECT_FALSE(row.translationFolder.starts_with("/"));
    } else {
      EXPECT_TRUE(row.translationFile.empty());
      EXPECT_TRUE(row.translationFolder.empty());
    }
  }
}

// A database provider's line reader places, keeps and maps nothing, whatever the line.
TEST(ProviderRows, ADatabaseRowReadsNoLines) {
  const Json records[] = {
      Json{{"type", "user"}, {"message", {{"role", "user"}, {"content", "hi"}}}},
      Json{{"type", "response_item"}, {"payload", {{"type", "message"}, {"role", "user"}}}},
      Json{{"role", "user"}, {"content", "hi"}},
  };
  for (const ProviderRow& row : providerRows()) {
    if (row.form != TranscriptForm::kDatabase) continue;
    SCOPED_TRACE(rawValue(row.provider));
    for (const Json& record : records) {
      SCOPED_TRACE(record.dump());
      EXPECT_FALSE(row.isPlaced(row.placeRecord(record)));
      EXPECT_FALSE(row.isRelevant(record));
      EXPECT_FALSE(row.message(record, 0, "").has_value());
    }
  }
}

// The record without this system's own "orvanel_*" keys, at every depth: what the
// provider's own program writes.
Json nativeOnly(Json value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end();) {
      if (it.key().starts_with("orvanel_")) {
        it = value.erase(it);
      } else {
        *it = nativeOnly(std::move(*it));
        ++it;
      }
    }
  } else if (value.is_array()) {
    for (Json& element : value) element = nativeOnly(std::move(element));
  }
  return value;
}

// The messages a row's own line-reader and mapping columns read from `records`.
std::vector<TranscriptMessage> readBack(const ProviderRow& row, const Json& records) {
  std::vector<TranscriptMessage> read;
  for (const Json& written : records) {
    const Json record = row.placeRecord(written);
    EXPECT_TRUE(row.isPlaced(record)) << written.dump();
    if (!row.isRelevant(record)) continue;
    std::optional<TranscriptMessage> message =
        row.message(record, static_cast<std::int64_t>(read.size()), row.recordTimestamp(record));
    if (message) read.push_back(std::move(*message));
  }
  return read;
}

// The records a row's encoder writes read back through the same row's line-reader and
// mapping columns give the session's messages, as written and in the provider's native
// form (where only the provider's own fields say what was said): a column wired to another
// provider's function reads them differently or not at all.
TEST(ProviderRows, EachRowReadsBackWhatItsEncoderWrites) {
  const Json session{
      {"id", "row-session"},
      {"cwd", "/work"},
      {"started_at", "2026-01-02T03:04:05Z"},
      {"messages",
       Json::array({
           {{"id", "m1"},
            {"ordinal", 0},
            {"role", "user"},
            {"timestamp", "2026-01-02T03:04:05Z"},
            {"blocks", Json::array({{{"kind", "text"}, {"text", "What is in the box?"}}})}},
           {{"id", "m2"},
            {"ordinal", 1},
            {"role", "assistant"},
            {"timestamp", "2026-01-02T03:04:06Z"},
            {"blocks", Json::array({{{"kind", "text"}, {"text", "A second box."}}})}},
       })}};
  const Json lineage{{"parent_session_id", ""}};
  for (const ProviderRow& row : providerRows()) {
    if (row.form != TranscriptForm::kJsonLines) continue;
    SCOPED_TRACE(rawValue(row.provider));
    const Json records = row.translate(session, lineage);
    ASSERT_TRUE(records.is_array());
    const std::vector<TranscriptMessage> read = readBack(row, records);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].timestamp, "2026-01-02T03:04:05Z");
    EXPECT_EQ(read[1].timestamp, "2026-01-02T03:04:06Z");
    for (const std::vector<TranscriptMessage>& messages : {read, readBack(row, nativeOnly(records))}) {
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[0].role, "user");
      EXPECT_EQ(messages[0].displayText(), "What is in the box?");
      EXPECT_EQ(messages[1].role, "assistant");
      EXPECT_EQ(messages[1].displayText(), "A second box.");
    }
  }
}

}  // namespace
}  // namespace orvanel::knowledge
