// The option grammar of knowledge command lines.
#include "knowledge/runtime/option_parsers.h"

#include <gtest/gtest.h>

namespace orvanel::knowledge {
namespace {

// Brackets keep word borders visible in a failure trace: {"a", "", "b"} becomes "[a][][b]", where
// plain joining would hide the empty word. An empty list gives an empty string.
std::string describe(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += "[" + word + "]";
  return text;
}

// The words are the input under test. expectError compares only code and message, so a caller that
// has already run its parser may leave words empty.
struct ErrorCase {
  Words words;
  std::string code;
  std::string message;
};

// A template, because the parsers return results with different value types while sharing the same
// error shape.
template <typename ResultType>
void expectError(const ResultType& result, const ErrorCase& c) {
  // A failed ASSERT returns from this helper only, so error() is not reached on a successful
  // result and the caller's loop still goes on to its next case.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, c.code);
  EXPECT_EQ(result.error().message, c.message);
}

TEST(RejectUnexpectedOptions, NamesTheFirstWordNotAllowed) {
  EXPECT_TRUE(rejectUnexpectedOptions({}, {}).ok());
  EXPECT_TRUE(rejectUnexpectedOptions({"--json"}, {"--json"}).ok());
  // These run with "--json" as the one allowed word. In {"--json", "x", "y"} the first word
  // passes, "x" is reported and "y" is not mentioned. "help" gets no special treatment.
  const ErrorCase cases[] = {
      {{"now"}, "unknown_option", "Unexpected argument 'now'"},
      {{"--json", "x", "y"}, "unknown_option", "Unexpected argument 'x'"},
      {{"help"}, "unknown_option", "Unexpected argument 'help'"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(describe(c.words));
    expectError(rejectUnexpectedOptions(c.words, {"--json"}), c);
  }
}

TEST(ParseQuery, QueryWordsAndLimit) {
  // Input words, joined query, limit. Words are joined with one space and an empty word is kept,
  // so "a", "", "b" gives two spaces. "--limit" may stand before or after the query words, its
  // last use wins (5 then 9 gives 9), and 20 applies without it. An empty query is accepted here.
  const std::tuple<Words, std::string, std::int64_t> cases[] = {
      {{"error", "budget", "--limit", "5"}, "error budget", 5},
      {{"--limit", "+7", "x"}, "x", 7},
      {{"--limit", "5", "--limit", "9"}, "", 9},
      {{"a", "", "b"}, "a  b", 20},
      {{}, "", 20},
      {{"--limit", "100"}, "", 100},
  };
  for (const auto& [words, query, limit] : cases) {
    SCOPED_TRACE(describe(words));
    KnowledgeResult<ParsedQuery> parsed = parseQuery(words);
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().query, query);
    EXPECT_EQ(parsed.value().limit, limit);
  }
  // One message covers a missing value, an empty one and a number out of range.
  const std::string badLimit = "--limit must be between 1 and 100";
  // Past the limit cases, a word that starts with a dash is refused rather than searched for, even
  // a lone "-". The value has to be the next word, so "--limit=5" counts as an unknown option.
  const ErrorCase errors[] = {
      {{"--limit"}, "invalid_limit", badLimit},
      {{"--limit", "0"}, "invalid_limit", badLimit},
      {{"--limit", "101"}, "invalid_limit", badLimit},
      {{"--limit", "-3"}, "invalid_limit", badLimit},
      {{"--limit", ""}, "invalid_limit", badLimit},
      {{"q", "-x"}, "unknown_option", "Unknown option '-x'"},
      {{"-"}, "unknown_option", "Unknown option '-'"},
      {{"--limit=5"}, "unknown_option", "Unknown option '--limit=5'"},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE(describe(c.words));
    expectError(parseQuery(c.words), c);
  }
}

// A query's terms and bytes are bounded far above a question a person asks, counted as the
// searches split it: at white space, inside a word as between words.
TEST(ParseQuery, RefusesAQueryPastItsBounds) {
  // Builds count one-letter terms with gap between them and none at the ends: terms(3, " ") is "w
  // w w".
  auto terms = [](std::size_t count, const std::string& gap) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : gap) + "w";
    return text;
  };
  // The refusal ends with the size that was found, in the unit of the bound that was broken.
  const std::string prefix = "A query may hold at most 256 terms and 16384 bytes; this one holds ";
  // The name serves as the trace, since describe() would print as many as 32000 words.
  struct Case {
    const char* name;
    Words words;
    std::string refusal;  // empty when the query is taken
  };
  // Both bounds are inclusive. 200 tab-separated terms plus 57 split by no-break spaces make 257,
  // though they arrive as two words. Bytes are counted on the joined query: 32000 four-letter
  // words and 31999 spaces give 159999. That query breaks the term bound too, so bytes are
  // reported first.
  const Case cases[] = {
      {"256 words", Words(256, "w"), ""},
      {"257 words", Words(257, "w"), prefix + "257 terms"},
      {"257 terms in one word", {terms(257, " ")}, prefix + "257 terms"},
      {"terms split by a tab and a no-break space",
       {terms(200, "\t"), terms(57, "\u00a0")},
       prefix + "257 terms"},
      {"blanks around 256 terms", {"  " + terms(256, "   ") + "  "}, ""},
      {"16384 bytes", {std::string(16384, 'x')}, ""},
      {"16385 bytes", {std::string(16385, 'x')}, prefix + "16385 bytes"},
      {"32000 words", Words(32000, "word"), prefix + "159999 bytes"},
      {"a limit after many words",
       [] {
         // "--limit" and its value are taken out before counting, so the refusal says 300 terms,
         // not 302.
         Words words(300, "w");
         words.push_back("--limit");
         words.push_back("5");
         return words;
       }(),
       prefix + "300 terms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<ParsedQuery> parsed = parseQuery(c.words);
    if (c.refusal.empty()) {
      EXPECT_TRUE(parsed.ok()) << parsed.error().message;
      continue;
    }
    expectError(parsed, {c.words, "query_too_long", c.refusal});
  }
  // The words' own errors come first.
  Words unknown(300, "w");
  // 300 words already exceed the term bound, yet the unknown option at the end is what gets
  // reported.
  unknown.push_back("--json");
  expectError(parseQuery(unknown), {{}, "unknown_option", "Unknown option '--json'"});
}

TEST(NamedOptions, ValuesMayLookLikeOptions) {
  // The word after a known option is taken as its value without looking at it, so the second
  // "--project" string here is data for "--body" and not an option lacking a value.
  KnowledgeResult<NamedOptions> parsed =
      namedOptions({"--body", "--project"}, {"--body", "--project"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed.value().positional.empty());
  EXPECT_EQ(parsed.value().options, (std::map<std::string, std::string>{{"--body", "--project"}}));

  // Words that belong to no option stay positional in their order, whether they come before or
  // after an option pair.
  parsed = namedOptions({"first", "--body", "b", "second"}, {"--body"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().positional, (Words{"first", "second"}));
  EXPECT_EQ(parsed.value().options.at("--body"), "b");

  // An unknown name and a missing value share one code and message. Words are judged left to
  // right: in {"--kind", "x", "--body"} the unknown "--kind" is reported before the incomplete
  // "--body". A repeated option is an error here, unlike "--limit" in parseQuery, where the last
  // one wins.
  const ErrorCase errors[] = {
      {{"--body"}, "unknown_option", "Unknown or incomplete option '--body'"},
      {{"--body", "a", "--body", "b"},
       "duplicate_option",
       "Option '--body' was supplied more than once"},
      {{"-"}, "unknown_option", "Unknown or incomplete option '-'"},
      {{"--kind", "x"}, "unknown_option", "Unknown or incomplete option '--kind'"},
      {{"--kind", "x", "--body"}, "unknown_option", "Unknown or incomplete option '--kind'"},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE(describe(c.words));
    expectError(namedOptions(c.words, {"--body"}), c);
  }
}

TEST(BoundedLimit, DefaultsAndBounds) {
  // A null pointer stands for an option that was not given and yields the default. An empty string
  // is a given value and is refused below.
  EXPECT_EQ(boundedLimit(nullptr).value(), 100);
  const std::string thousand = "1000", one = "+1";
  EXPECT_EQ(boundedLimit(&thousand).value(), 1000);
  EXPECT_EQ(boundedLimit(&one).value(), 1);
  // The loop variable is a std::string so that its address can be passed; the list itself holds
  // plain literals.
  for (std::string bad : {"1001", "", "0", "ten", "-1"}) {
    SCOPED_TRACE(bad);
    expectError(boundedLimit(&bad), {{}, "invalid_limit", "--limit must be between 1 and 1000"});
  }
}

TEST(ParseSessionPage, OffsetLimitAndProviders) {
  KnowledgeResult<SessionPage> page = parseSessionPage({});
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.value().offset, 0);
  EXPECT_EQ(page.value().limit, 100);
  // Without "--providers" the list is empty and no error is raised, whereas a given list that
  // holds no names is refused below.
  EXPECT_TRUE(page.value().providers.empty());

  // The offset sits exactly on its upper bound. " Grok ,,codex,grok" is trimmed and lowercased,
  // its empty piece is skipped, the two spellings of grok merge, and the rest is sorted.
  page = parseSessionPage(
      {"--offset", "1000000000", "--limit", "5", "--providers", " Grok ,,codex,grok"});
  ASSERT_TRUE(page.ok()) << page.error().message;
  EXPECT_EQ(page.value().offset, 1000000000);
  EXPECT_EQ(page.value().limit, 5);
  EXPECT_EQ(page.value().providers, (std::vector<std::string>{"codex", "grok"}));

  const std::string badProviders =
      "--providers must contain codex, claude, grok, opencode, or antigravity";
  // One unknown name refuses the whole provider list, even beside a known one. A stray positional
  // word is a usage error, but only once the options themselves have parsed.
  const ErrorCase errors[] = {
      {{"--offset", "-1"}, "invalid_offset", "--offset must be between 0 and 1000000000"},
      {{"--offset", "1000000001"}, "invalid_offset", "--offset must be between 0 and 1000000000"},
      {{"extra"}, "usage", "sessions list accepts --offset, --limit, and --providers only"},
      {{"--providers", ","}, "invalid_provider", badProviders},
      {{"--providers", "codex,gemini"}, "invalid_provider", badProviders},
      {{"--providers", "codex", "--providers", "grok"},
       "duplicate_option",
       "Option '--providers' was supplied more than once"},
      {{"--limit", "0"}, "invalid_limit", "--limit must be between 1 and 1000"},
      // The option error comes before the positional word's usage error.
      {{"extra", "--bogus", "1"}, "unknown_option", "Unknown or incomplete option '--bogus'"},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE(describe(c.words));
    expectError(parseSessionPage(c.words), c);
  }
}

TEST(ParseProviderList, TrimsUnicodeSpaceFoldsCaseSortsAndDeduplicates) {
  // The output order is alphabetical whatever the input order. The em space takes three bytes in
  // UTF-8, so trimming has to recognise whole characters and not only ASCII blanks.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"antigravity,opencode,grok,codex,claude",
       {"antigravity", "claude", "codex", "grok", "opencode"}},
      {"\xE2\x80\x83OpenCode\n", {"opencode"}},  // em space and a line break
      {"claude,CLAUDE, claude", {"claude"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    KnowledgeResult<std::vector<std::string>> names = parseProviderList(text);
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(), expected);
  }
  // Blank pieces are dropped, and a list left with no names is refused. Only the ends of a name
  // are trimmed, so the space inside "code x" stays and the name matches nothing.
  for (const char* bad : {"", " , ", "code x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parseProviderList(bad).error().code, "invalid_provider");
  }
}

// The default and range are those of boundedLimit. "--offset", which parseSessionPage takes, is
// unknown here, and a positional word gets this parser's own usage text.
TEST(ParseLimitOnly, AcceptsOnlyTheLimit) {
  EXPECT_EQ(parseLimitOnly({}).value(), 100);
  EXPECT_EQ(parseLimitOnly({"--limit", "3"}).value(), 3);
  const ErrorCase errors[] = {
      {{"x"}, "usage", "Only --limit is accepted here"},
      {{"--offset", "1"}, "unknown_option", "Unknown or incomplete option '--offset'"},
      {{"--limit", "2000"}, "invalid_limit", "--limit must be between 1 and 1000"},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE(describe(c.words));
    expectError(parseLimitOnly(c.words), c);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
