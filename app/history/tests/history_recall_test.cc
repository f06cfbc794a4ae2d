// The earlier-today note written from the model-summarized blocks.
#include "app/history/history_recall.h"

#include <gtest/gtest.h>

#include "app/history/tests/history_fixture.h"

namespace orvanel::app {
namespace {

using history_testing::useTimeZone;

// Local 2026-03-02 in UTC.
constexpr double kRecallDay = 1772409600;

hands::HistoryBlock modelBlock(double start, std::string title, std::string summary, std::string source = "model") {
  hands::HistoryBlock block;
  block.start = start;
  block.end = start + 600;
  block.title = std::move(title);
  block.summary = std::move(summary);
  block.source = std::move(source);
  return block;
}

TEST(HistoryRecall, NoteOfTodaysModelBlocks) {
  useTimeZone("UTC");
  const double now = kRecallDay + 15 * 3600;
  std::vector<hands::HistoryBlock> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(modelBlock(kRecallDay + (8 + i) * 3600, "T" + std::to_string(i), "S"));
  std::string eightNote = HistoryRecall::kHeader;
  for (int i = 7; i >= 2; --i) {
    eightNote += std::to_string(8 + i) + ":00 T" + std::to_string(i) + " \u2014 S";
    if (i > 2) eightNote += "\n";
  }
  const std::string emoji = "\U0001F469\u200D\U0001F4BB";  // one cluster of 11 bytes
  std::string longLine;
  for (int i = 0; i < 300; ++i) longLine += emoji;
  struct Case {
    const char* name;
    std::vector<hands::HistoryBlock> blocks;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"only computed and other days",
       {modelBlock(kRecallDay + 3600, "A", "B", "rules"), modelBlock(kRecallDay - 600, "Y", "Z"),
        modelBlock(kRecallDay + 86400, "N", "M")},
       ""},
      {"one", {modelBlock(kRecallDay + 9 * 3600, "Writing", "Edited a report."), modelBlock(kRecallDay - 60, "X", "Y")},
       std::string(HistoryRecall::kHeader) + "09:00 Writing \u2014 Edited a report."},
      {"six newest of eight", eight, eightNote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HistoryRecall::note(c.blocks, now), c.note);
  }
  // A long line is cut at 190 clusters, never inside one; the note at 1200.
  const std::string one = HistoryRecall::note({modelBlock(kRecallDay + 3600, "T", longLine)}, now);
  const std::string prefix = std::string(HistoryRecall::kHeader) + "01:00 T \u2014 ";
  ASSERT_EQ(one.rfind(prefix, 0), 0u);
  EXPECT_EQ(one.size() - prefix.size(), (190 - 10) * emoji.size());
  std::vector<hands::HistoryBlock> six;
  for (int i = 0; i < 6; ++i) six.push_back(modelBlock(kRecallDay + i * 600, "T", longLine));
  const std::string whole = HistoryRecall::note(six, now);
  // Six lines of 190 characters, five line breaks and the header: within the 1200.
  std::size_t clusters = 0;
  for (std::size_t i = 0; i < whole.size();) {
    i += whole.compare(i, emoji.size(), emoji) == 0 ? emoji.size() : (static_cast<unsigned char>(whole[i]) >= 0xE0 ? 3 : 1);
    ++clusters;
  }
  EXPECT_EQ(clusters, 49u + 6 * 190 + 5);
}

}  // namespace
}  // namespace orvanel::app
