// Full-text search over indexed messages (quoting, matching, one hit per session, ranking,
// the row cap, excerpts) and the paged session listing with its count.
#include <gtest/gtest.h>

#include "knowledge/store/full_text_query.h"
#include "knowledge/store/session_queries.h"
#include "knowledge/tests/joined_search_reference.h"
#include "knowledge/tests/store_session_fixture.h"

namespace orvanel::knowledge {
namespace {

using testing::messageDictionary;

// Each term is wrapped in double quotes, with quotes inside it doubled, and the terms are joined
// with AND. Operators, parentheses and stars in the input thus reach the full-text index as plain
// text. A query with no term gives no expression at all, rather than an empty one.
TEST(FullTextQuery, QuotesEveryWhiteSpaceSeparatedTerm) {
  struct Case {
    const char* query;
    std::optional<std::string> expression;
  };
  // The separators include Unicode white space such as U+3000, U+0085 and U+00A0, but not the
  // control bytes 1c, 1f and 7f, which stay inside their term. Bytes that are not valid UTF-8 pass
  // through unchanged. The literals with control bytes are split because a hex escape takes every
  // hex digit after it: written in one piece, \x1cb would be read as a single escape.
  const Case cases[] = {
      {" \t\r\n ", std::nullopt},
      {"", std::nullopt},
      {"\u3000\u0085\u2028", std::nullopt},
      {"alpha \"beta\" gamma", "\"alpha\" AND \"\"\"beta\"\"\" AND \"gamma\""},
      {"x\u00a0y\u2003z", "\"x\" AND \"y\" AND \"z\""},
      {"  same\tsame ", "\"same\" AND \"same\""},
      {"NEAR(a b) OR c*", "\"NEAR(a\" AND \"b)\" AND \"OR\" AND \"c*\""},
      {"error-handling", "\"error-handling\""},
      {"a\vb\fc", "\"a\" AND \"b\" AND \"c\""},
      {"a\x1c" "b\x1f" "c\x7f", "\"a\x1c" "b\x1f" "c\x7f\""},
      {"a\xff b\xc3", "\"a\xff\" AND \"b\xc3\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(fullTextMatchExpression(c.query), c.expression);
  }
}

class SessionSearchTest : public testing::StoreSessionFixture {
 protected:
  // A failed search is recorded as a test failure and then returned as an empty list, so the test
  // runs on but an error cannot pass for an answer without hits. Tests that expect an error call
  // SessionQueries directly.
  std::vector<Json> search(const std::string& query, std::int64_t limit = 20) {
    KnowledgeResult<std::vector<Json>> hits = SessionQueries(*database_).search(query, limit);
    EXPECT_TRUE(hits.ok()) << (hits.ok() ? "" : hits.error().message);
    return hits.ok() ? hits.value() : std::vector<Json>();
  }

  // Keeps the order of the hits, so a test of ranking can compare the list as it stands.
  static std::vector<std::string> ids(const std::vector<Json>& hits) {
    std::vector<std::string> list;
    for (const Json& hit : hits) list.push_back(hit["id"].get<std::string>());
    return list;
  }
};

TEST_F(SessionSearchTest, MatchesEveryTermAsTextWhateverOperatorsItSpells) {
  add({.id = "resume", .messages = {messageDictionary("user", "Le Résumé of error-handling")}});
  add({.id = "apart", .messages = {messageDictionary("user", "handling of an error")}});
  add({.id = "or-word", .messages = {messageDictionary("user", "cats OR dogs")}});
  add({.id = "plain", .messages = {messageDictionary("user", "cats and dogs")}});
  // The explicit length of 14 is needed because the text holds a NUL byte: built from the bare
  // literal, the string would end after "abc". The query "zebra" below then shows that the words
  // after the NUL are indexed too.
  add({.id = "nul", .messages = {messageDictionary("user", std::string("abc\0zebra tail", 14))}});
  struct Case {
    const char* query;
    std::vector<std::string> ids;  // sorted
  };
  // A hyphenated term must match its words side by side and in order, so "error-handling" misses
  // "handling of an error", while the two terms "handling error" find both sessions. OR and NOT
  // are words to be found: "cats OR dogs" needs a message containing "or", and "NOT cats" finds
  // nothing. Punctuation that holds no word, as in "dogs)", does not affect the match.
  const Case cases[] = {
      {"resume", {"resume"}},
      {"RÉSUMÉ", {"resume"}},
      {"error-handling", {"resume"}},
      {"handling error", {"apart", "resume"}},
      {"cats OR dogs", {"or-word"}},
      {"cats dogs", {"or-word", "plain"}},
      {"résumé OR zebra", {}},
      {"cats zebra", {}},
      {"zebra", {"nul"}},
      {"\"cats", {"or-word", "plain"}},
      {"NOT cats", {}},
      {"dogs)", {"or-word", "plain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> found = ids(search(c.query));
    // Only membership is checked here, so the rank order is sorted away.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.ids);
  }
}

// The assistant's message wins because it is the shortest and repeats the word. Role, timestamp
// and snippet must come from that message, while message_count still counts all three messages of
// the session.
TEST_F(SessionSearchTest, AHitDescribesItsSessionAndItsBestMessage) {
  add({.id = "many",
       .updatedAt = "2026-01-05T00:00:00Z",
       .messages = {messageDictionary("user", "needle lost in a much longer sentence about hay"),
                    messageDictionary("assistant", "needle needle"),
                    messageDictionary("tool", "one more needle with some words")}});
  const std::vector<Json> hits = search("needle");
  ASSERT_EQ(hits.size(), 1u);
  const Json& hit = hits.front();
  // Ranks are negative, and the lower one is better. The exact number depends on the whole index,
  // so it is checked for type and sign here and then copied into the expected object.
  ASSERT_TRUE(hit["rank"].is_number_float());
  EXPECT_LT(hit["rank"].get<double>(), 0.0);
  Json expected{{"provider", "claude"},       {"id", "many"},
                {"cwd", "/w/many"},           {"updated_at", "2026-01-05T00:00:00Z"},
                {"title", "Title many"},      {"message_count", 3},
                {"role", "assistant"},        {"timestamp", "T-assistant"},
                {"snippet", "needle needle"}, {"rank", hit["rank"]}};
  EXPECT_EQ(hit, expected);
}

// The data rules out simpler orders: "weak" has a newer update time than both tied sessions yet
// must come last, and "tie-old" is added before "tie-new" but must follow it.
TEST_F(SessionSearchTest, RanksSessionsByTheirBestMessageThenByNewestUpdate) {
  add({.id = "weak",
       .updatedAt = "2026-01-09T00:00:00Z",
       .messages = {
           messageDictionary("user", "term with a great many other words around it here")}});
  add({.id = "strong", .messages = {messageDictionary("user", "term term")}});
  add({.id = "tie-old",
       .updatedAt = "2026-01-02T00:00:00Z",
       .messages = {messageDictionary("user", "term and five more words")}});
  add({.id = "tie-new",
       .updatedAt = "2026-01-03T00:00:00Z",
       .messages = {messageDictionary("user", "term and five more words")}});
  const std::vector<Json> hits = search("term");
  EXPECT_EQ(ids(hits), (std::vector<std::string>{"strong", "tie-new", "tie-old", "weak"}));
  for (std::size_t i = 1; i < hits.size(); ++i) {
    // Equal ranks are allowed because the two tied sessions hold the same text.
    EXPECT_LE(hits[i - 1]["rank"].get<double>(), hits[i]["rank"].get<double>());
  }
  // The limit falls between the two tied sessions, so the newer one must be the one kept.
  EXPECT_EQ(ids(search("term", 2)), (std::vector<std::string>{"strong", "tie-new"}));
}

// The 200 short messages of "p" and "q" all rank ahead of the longer one in "r". A limit of 3
// reads 150 rows and a limit of 4 reads 200, which still ends just before "r"; a limit of 5 reads
// 250 and reaches it. The answer can therefore hold fewer hits than the limit although another
// session matches.
TEST_F(SessionSearchTest, CountsSessionsOnlyWithinFiftyRowsPerWantedHit) {
  std::vector<Json> shortMessages(100, messageDictionary("user", "capword"));
  add({.id = "p", .messages = shortMessages});
  add({.id = "q", .messages = shortMessages});
  add({.id = "r", .messages = {messageDictionary("user", "capword lost among many more words")}});
  struct Case {
    std::int64_t limit;
    std::size_t hits;
  };
  for (const Case& c : {Case{3, 2}, Case{4, 2}, Case{5, 3}}) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(search("capword", c.limit).size(), c.hits);
  }
}

// Ranking on the full-text index first and reading only the winners' rows must answer
// exactly what the joined statement answers: the same hits, ranks, snippets and order,
// through runs of equal ranks, equal update times and the row cap.
TEST_F(SessionSearchTest, AnswersWhatTheJoinedStatementAnswersThroughTies) {
  const std::string same = "tied words with the same length here";
  // Sessions written in an order unlike their update times, several with equal ranks and
  // equal update times, one session holding many equally ranked messages, and a message
  // whose session ranks it twice.
  const struct {
    const char* id;
    const char* updatedAt;
    std::vector<std::string> texts;
  } sessions[] = {
      {"a", "2026-01-02T00:00:00Z", {same, "tied alone"}},
      {"b", "2026-01-03T00:00:00Z", {same}},
      {"c", "2026-01-02T00:00:00Z", {same, same, "other words entirely"}},
      {"d", "2026-01-01T00:00:00Z", {"tied tied", same}},
      {"e", "2026-01-03T00:00:00Z", {"a tied message that is somewhat longer than most of them"}},
      {"f", "2026-01-02T00:00:00Z", std::vector<std::string>(120, same)},
      {"g", "2026-01-04T00:00:00Z", {"words same here"}},
      {"h", "2026-01-02T00:00:00Z", {same, "tied alone"}},
  };
  for (const auto& session : sessions) {
    std::vector<Json> messages;
    for (const std::string& text : session.texts)
      messages.push_back(messageDictionary("user", text));
    add({.id = session.id, .updatedAt = session.updatedAt, .messages = messages});
  }
  for (const char* query : {"tied", "words", "same here", "tied alone", "entirely", "absent"}) {
    // Limits 1 and 2 cap the rows at 50 and 100, fewer than the 120 equally ranked messages of
    // session "f", so for "tied" and "words" the cap cuts through a run of ties. From limit 3 on,
    // the cap of 150 exceeds the 130 messages with "tied".
    for (std::int64_t limit : {1, 2, 3, 4, 8, 20}) {
      SCOPED_TRACE(std::string(query) + " limit " + std::to_string(limit));
      EXPECT_EQ(search(query, limit), testing::joinedSearchReference(*database_, query, limit));
    }
  }
  // Session "g" is the one without the word.
  EXPECT_EQ(ids(search("tied", 8)).size(), 7u)
      << "every session with the word, once the cap allows";
}

// An index entry whose message row is gone is no hit and counts toward no cap: when the
// best-ranked matches are all such entries, the hits come from the matches after them.
TEST_F(SessionSearchTest, MatchesWithoutAMessageRowCountTowardNoCap) {
  // Sixty entries are more than the 50 rows that limit 1 allows. They repeat the word and so
  // outrank "kept", which would be missed if they used up the cap.
  add({.id = "gone",
       .messages = std::vector<Json>(60, messageDictionary("user", "orphanword orphanword"))});
  add({.id = "kept",
       .messages = {messageDictionary("user", "orphanword among several other words")}});
  // Only the message rows are deleted; the session row of "gone" stays, so the missing messages
  // alone must keep it out of the hits.
  testing::runSql(path_,
                  "DELETE FROM messages WHERE session_key IN "
                  "(SELECT session_key FROM sessions WHERE session_id = 'gone')");
  for (std::int64_t limit : {1, 2}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(ids(search("orphanword", limit)), std::vector<std::string>{"kept"});
  }
}

TEST_F(SessionSearchTest, ExcerptsHoldAtMostTwentyFourTokens) {
  std::string text;
  // The target stands in the middle of 100 words, so the excerpt has to be cut on both sides.
  for (int i = 0; i < 100; ++i) text += (i == 50 ? "target" : "w" + std::to_string(i)) + " ";
  add({.id = "long", .messages = {messageDictionary("user", text)}});
  const std::vector<Json> hits = search("target");
  ASSERT_EQ(hits.size(), 1u);
  const std::string snippet = hits.front()["snippet"].get<std::string>();
  const std::string ellipsis = " \u2026 ";
  // Guards the substr calls below: the snippet must be longer than both ellipses together, or they
  // could overlap or the start position could wrap below zero.
  ASSERT_GT(snippet.size(), 2 * ellipsis.size());
  EXPECT_EQ(snippet.substr(0, ellipsis.size()), ellipsis);
  EXPECT_EQ(snippet.substr(snippet.size() - ellipsis.size()), ellipsis);
  const std::vector<std::string> tokens = whiteSpaceTerms(snippet);
  EXPECT_NE(std::find(tokens.begin(), tokens.end(), "target"), tokens.end());
  // The ellipses are surrounded by spaces and so come out as terms of their own; they are left out
  // of the count of 24.
  EXPECT_LE(std::count_if(tokens.begin(), tokens.end(),
                          [](const std::string& token) { return token != "\u2026"; }),
            24);
}

TEST_F(SessionSearchTest, AQueryWithoutTermsRunsNoStatement) {
  add({.id = "s", .messages = {messageDictionary("user", "word")}});
  // With the index table gone, any statement that reads it fails, so an empty answer without an
  // error shows that the blank query never got that far. The search for "word" then confirms that
  // the drop took effect.
  testing::runSql(path_, "DROP TABLE messages_fts");
  EXPECT_TRUE(search(" \t\n").empty());
  KnowledgeResult<std::vector<Json>> failed = SessionQueries(*database_).search("word", 20);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "database_error");
}

TEST_F(SessionSearchTest, LeavesTheConnectionsPageCacheAsItFoundIt) {
  add({.id = "s", .messages = {messageDictionary("user", "word")}});
  const std::int64_t before = database_->integer("PRAGMA cache_size").value();
  // The hit proves that a search really ran between the two readings of the setting, which belongs
  // to this one connection.
  EXPECT_EQ(search("word").size(), 1u);
  EXPECT_EQ(database_->integer("PRAGMA cache_size").value(), before);
}

// An empty provider list means no filter. Sessions "a" and "b" share an update time and must come
// out in that order although "b" is added first, which keeps pages stable.
TEST_F(SessionSearchTest, ListsPagesNewestFirstWithAProviderFilter) {
  add({.provider = "codex", .id = "c1", .updatedAt = "2026-01-03T00:00:00Z"});
  add({.provider = "claude", .id = "b", .updatedAt = "2026-01-02T00:00:00Z"});
  add({.provider = "claude", .id = "a", .updatedAt = "2026-01-02T00:00:00Z"});
  add({.provider = "grok", .id = "g", .updatedAt = "2026-01-01T00:00:00Z"});
  struct Case {
    std::int64_t offset;
    std::int64_t limit;
    std::vector<std::string> providers;
    std::vector<std::string> ids;
    std::int64_t count;
  };
  // The count follows the provider filter but ignores offset and limit: at offset 4 the page is
  // empty and the count is still 4.
  const Case cases[] = {
      {0, 100, {}, {"c1", "a", "b", "g"}, 4},
      {1, 2, {}, {"a", "b"}, 4},
      {4, 10, {}, {}, 4},
      {0, 10, {"grok"}, {"g"}, 1},
      {0, 10, {"codex", "claude"}, {"c1", "a", "b"}, 3},
      {0, 10, {"gemini"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.limit) + "/" +
                 std::to_string(c.providers.size()));
    KnowledgeResult<std::vector<Json>> page =
        SessionQueries(*database_).listSessions(c.offset, c.limit, c.providers);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(ids(page.value()), c.ids);
    KnowledgeResult<std::int64_t> count = SessionQueries(*database_).sessionCount(c.providers);
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), c.count);
  }
  // Checks the whole shape of a listed row, which has a start time but none of a search hit's
  // message fields.
  KnowledgeResult<std::vector<Json>> page = SessionQueries(*database_).listSessions(0, 1, {});
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.value().front(), (Json{{"provider", "codex"},
                                        {"id", "c1"},
                                        {"cwd", "/w/c1"},
                                        {"started_at", "2025-12-31T00:00:00Z"},
                                        {"updated_at", "2026-01-03T00:00:00Z"},
                                        {"title", "Title c1"},
                                        {"message_count", 0}}));
}

}  // namespace
}  // namespace orvanel::knowledge
