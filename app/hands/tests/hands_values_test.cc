/*
 * Checks small value types at their edges: result and history JSON, request ids, and text chunks
 * cut into lines. Table cases run in a loop that sets a SCOPED_TRACE, so a failure names the input
 * behind it. The tests share no state.
 */
#include <gtest/gtest.h>

#include "app/hands/hands_result.h"
#include "app/hands/line_framer.h"
#include "app/hands/request_id.h"
#include "app/history/history_summarizer.h"
#include "base/json_reader.h"

namespace orvanel::app::hands {
namespace {

TEST(HandsResult, ResultLinesTakeDefaultsForMissingOrMistypedFields) {
  struct Case {
    const char* line;
    HandsResult expected;
  };
  // A bad field falls back alone and does not reject the line. A whole number is accepted for ms
  // however it is written, so 12.0 gives 12 and -3 stays, while 12.5, text, true and oversized
  // values such as 1e300 give 0. A missing or non-string status becomes "failed", yet an
  // unfamiliar string such as "not_quick" passes through.
  const Case cases[] = {
      {R"({"type":"result","status":"done","message":"m","evidence":"e","ms":12})", {"done", "m", "e", 12}},
      {R"({"type":"result","status":"done","ms":12.0})", {"done", "", "", 12}},
      {R"({"type":"result","status":"done","ms":12.5})", {"done", "", "", 0}},
      {R"({"type":"result","status":"done","ms":"12"})", {"done", "", "", 0}},
      {R"({"type":"result","status":"done","ms":true})", {"done", "", "", 0}},
      {R"({"type":"result","status":"done","ms":-3})", {"done", "", "", -3}},
      {R"({"type":"result","status":"done","ms":1e300})", {"done", "", "", 0}},
      {R"({"type":"result","status":"done","ms":18446744073709551615})", {"done", "", "", 0}},
      {R"({"type":"result","message":"no status"})", {"failed", "no status", "", 0}},
      {R"({"type":"result","status":7,"message":["x"],"evidence":null})", {"failed", "", "", 0}},
      {R"({"type":"result","status":"not_quick"})", {"not_quick", "", "", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(HandsResult::fromLine(parseJsonDocument(c.line).value()), c.expected);
  }
}

TEST(HandsResult, JsonHoldsExactlyThreeKeys) {
  // The 40 ms are left out of the JSON, empty evidence is still written, and the slash is escaped.
  EXPECT_EQ((HandsResult{"done", "a/b", "", 40}).json(), R"({"evidence":"","status":"done","what_happened":"a\/b"})");
  EXPECT_EQ(HandsResult::failed("x"), (HandsResult{"failed", "x", "", 0}));
}

TEST(HistoryValues, DecodeStrictly) {
  struct Case {
    const char* json;
    bool summary;
    bool answer;
  };
  // Unlike a result line, a missing or mistyped required field rejects the whole value; unknown
  // keys are ignored.
  const Case cases[] = {
      {R"({"title":"T","summary":"S","extra":1})", true, false},
      {R"({"title":"T"})", false, false},
      {R"({"title":"T","summary":3})", false, false},
      {R"({"answer":"A","sources":[1767225600.5,2]})", false, true},
      {R"({"answer":"A"})", false, false},
      {R"({"answer":"A","sources":[true]})", false, false},
      {R"({"answer":"A","sources":"1"})", false, false},
      {R"(["title","summary"])", false, false},
      {"not json", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(HistorySummarizer::Summary::decode(c.json).has_value(), c.summary);
    EXPECT_EQ(HistoryAnswer::decode(c.json).has_value(), c.answer);
  }
  EXPECT_EQ(*HistorySummarizer::Summary::decode(R"({"title":"T","summary":"S"})"),
            (HistorySummarizer::Summary{"T", "S"}));
  // The half second must survive encoding, since sources are compared as exact doubles.
  const HistoryAnswer answer{"A", {1767225600.5}};
  EXPECT_EQ(HistoryAnswer::decode(answer.encode())->sources, answer.sources);
}

TEST(RequestId, IsAnUpperCaseRandomUuid) {
  const std::string first = newRequestId();
  // Stops the test on a wrong length, as the fixed indexes below could read past a shorter string.
  ASSERT_EQ(first.size(), 36u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(first[i], '-');
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(first[i])) || (first[i] >= 'A' && first[i] <= 'F'));
    }
  }
  // Index 14 opens the third group of 8-4-4-4-12 and holds the version digit, 4 for a random UUID.
  EXPECT_EQ(first[14], '4');
  EXPECT_NE(first, newRequestId());
}

TEST(LineFramer, SplitsJoinsAndDropsOverlongLines) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    int dropped;
  };
  constexpr std::size_t kLimit = 64;
  // At 65 characters this is one over the limit and is dropped; the 64 of `limit` pass, as the
  // newline does not count.
  const std::string big(kLimit + 1, 'x');
  const std::string limit(kLimit, 'y');
  // An overlong line counts once and is skipped up to its newline: 10 and 55 x's followed by
  // "tail" make one drop, and "next" still arrives.
  const Case cases[] = {
      {"two lines in one read", {"a\nb\n"}, {"a", "b"}, 0},
      {"one line over three reads", {"a", "b", "c\n"}, {"abc"}, 0},
      {"partial tail waits", {"a\nb"}, {"a"}, 0},
      {"empty lines", {"\n\nz\n"}, {"", "", "z"}, 0},
      {"overlong in one read", {big + "\nnext\n"}, {"next"}, 1},
      {"overlong across reads", {big.substr(0, 10), big.substr(10), "tail\nnext\n"}, {"next"}, 1},
      {"exactly at the limit", {limit.substr(0, 5), limit.substr(5) + "\n"}, {limit}, 0},
      {"two overlong lines", {big + "\n" + big + "\nok\n"}, {"ok"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineFramer framer(kLimit);
    std::vector<std::string> lines;
    int dropped = 0;
    for (const std::string& chunk : c.chunks) {
      framer.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); }, [&] { ++dropped; });
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(dropped, c.dropped);
  }
}

}  // namespace
}  // namespace orvanel::app::hands
