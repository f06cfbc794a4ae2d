#include <gtest/gtest.h>

#include "app/history/history_store.h"

namespace orvanel::app {
namespace {

TEST(HistoryText, SplitsWords) {
  EXPECT_EQ(HistoryStore::words("Mail ann.lee@example.org about 1,234.50 and my-file_v2.tar.gz a"),
            (std::vector<std::string>{"mail", "ann.lee@example.org", "about", "1,234.50", "and", "my-file_v2.tar.gz"}));
  EXPECT_EQ(HistoryStore::words("x- Ab ab ÉTÉ"), (std::vector<std::string>{"ab", "ab", "été"}));
  EXPECT_TRUE(HistoryStore::words("a b - !").empty());
}

TEST(HistoryText, BuildsMatchQueries) {
  EXPECT_EQ(HistoryStore::matchQuery("Budget Q3 report-v2.pdf"), R"("budget"* OR "q3" OR "report-v2.pdf"*)");
  EXPECT_EQ(HistoryStore::matchQuery("a b"), "");
  EXPECT_EQ(HistoryStore::matchQuery("abc abcd"), R"("abc" OR "abcd"*)");
}

TEST(HistoryText, CutsExcerptsInGraphemeClusters) {
  const std::string xs(1000, 'x');
  const std::string ys(1000, 'y');
  const std::string far = xs + " needle " + ys;
  EXPECT_EQ(HistoryStore::excerpt(far, "needle"), far.substr(1001 - 150, 600));
  const std::string near = std::string(100, 'x') + " Needle " + ys;
  EXPECT_EQ(HistoryStore::excerpt(near, "NEEDLE"), near.substr(0, 600));
  EXPECT_EQ(HistoryStore::excerpt("short text", "zzz"), "short text");
  EXPECT_EQ(HistoryStore::excerpt("abc", "q", 0), "");

  // Each "e" + combining acute and each family emoji is one character.
  std::string marks;
  for (int i = 0; i < 200; ++i) marks += "e\xCC\x81";
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  std::string emoji;
  for (int i = 0; i < 10; ++i) emoji += family;
  const std::string text = marks + " target " + emoji;
  const std::string cut = HistoryStore::excerpt(text, "target", 160);
  // 150 clusters of 3 bytes before the hit, then " target" and 3 of the emoji.
  std::string expected;
  for (int i = 0; i < 149; ++i) expected += "e\xCC\x81";
  expected += " target ";
  expected += family + family + family;
  EXPECT_EQ(cut, expected);
  // Case folding without locale rules: the capital finds the lowercase word.
  EXPECT_EQ(HistoryStore::excerpt("Straße", "STRASSE", 3), "Str");
}

TEST(HistoryText, DigestsNormalizeTheClipboardAge) {
  HistoryEntry a{1, "Editor", "hello", "Doc 1", "u", "b"};
  EXPECT_EQ(HistoryStore::digest(a), "2230d13cebf66de2de1e01714e979fc49d893378ffe10e4bde07e83c3c7e6c3e");
  a.text = "x clipboard (copied 5 s ago)";
  HistoryEntry b = a;
  b.text = "x clipboard (copied 95 s ago)";
  b.url.reset();
  EXPECT_EQ(HistoryStore::digest(a), HistoryStore::digest(b));
  b.window = "Doc 2";
  EXPECT_NE(HistoryStore::digest(a), HistoryStore::digest(b));
}

}  // namespace
}  // namespace orvanel::app
