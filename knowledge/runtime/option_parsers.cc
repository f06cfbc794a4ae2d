// The option parsers shared by every knowledge command handler.
#include "knowledge/runtime/option_parsers.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/decimal_integer.h"
#include "base/unicode_text.h"
#include "knowledge/model/provider.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/full_text_query.h"

namespace orvanel::knowledge {
namespace {

// The emptiness test comes first because front() on an empty string is undefined. A lone "-" and a
// negative number such as "-5" count as option words too, so neither can stand as a query word or
// a positional word.
bool isOptionWord(const std::string& word) { return !word.empty() && word.front() == '-'; }

}  // namespace

// Membership is the whole test: order and repetition are not looked at, so an allowed word given
// twice passes. With an empty `allowed`, the first word of any kind is refused, which is how
// sessions uses it.
KnowledgeStatus rejectUnexpectedOptions(const Words& words, const std::set<std::string>& allowed) {
  for (const std::string& word : words) {
    if (!allowed.contains(word)) {
      return KnowledgeError{codes::kUnknownOption, "Unexpected argument '" + word + "'"};
    }
  }
  // A default-made status means success; an empty word list ends here as well.
  return {};
}

// The limit may stand anywhere among the words: "foo --limit 5 bar" gives the query "foo bar" with
// limit 5. No words at all give an empty query and success; search is what refuses a query without
// terms.
KnowledgeResult<ParsedQuery> parseQuery(const Words& words) {
  ParsedQuery parsed;
  bool firstQueryWord = true;
  // The header has no step because a pass consumes one word or, for the limit, two.
  for (std::size_t i = 0; i < words.size();) {
    const std::string& word = words[i];
    if (word == "--limit") {
      // A limit at the very end has no next word to read; it becomes an empty optional and fails
      // like an unreadable number.
      const std::optional<std::int64_t> limit =
          i + 1 < words.size() ? parseDecimalInteger(words[i + 1]) : std::nullopt;
      if (!limit || *limit < 1 || *limit > 100) {
        return KnowledgeError{codes::kInvalidLimit, "--limit must be between 1 and 100"};
      }
      parsed.limit = *limit;
      i += 2;
      continue;
    }
    if (isOptionWord(word))
      return KnowledgeError{codes::kUnknownOption, "Unknown option '" + word + "'"};
    // A flag is used rather than a test for an empty query, since the first word may itself be
    // empty: the words "" and "a" join to " a", not "a".
    if (!firstQueryWord) parsed.query += ' ';
    firstQueryWord = false;
    parsed.query += word;
    i += 1;
  }
  // The bytes are counted first: terms are counted only in a text of bounded length.
  const std::size_t terms =
      parsed.query.size() > kMaximumQueryBytes ? 0 : whiteSpaceTerms(parsed.query).size();
  // An oversized query left `terms` at 0, so the byte test has to be repeated here. Exactly 256
  // terms or exactly 16384 bytes still pass.
  if (parsed.query.size() > kMaximumQueryBytes || terms > kMaximumQueryTerms) {
    std::string held = parsed.query.size() > kMaximumQueryBytes
                           ? std::to_string(parsed.query.size()) + " bytes"
                           : std::to_string(terms) + " terms";
    return KnowledgeError{codes::kQueryTooLong,
                          "A query may hold at most " + std::to_string(kMaximumQueryTerms) +
                              " terms and " + std::to_string(kMaximumQueryBytes) +
                              " bytes; this one holds " + held};
  }
  return parsed;
}

// The word after an option is taken as its value unseen, even when it begins with "-". So "--limit
// --offset 5" stores "--offset" as the limit and leaves "5" positional.
KnowledgeResult<NamedOptions> namedOptions(const Words& words, const std::set<std::string>& names) {
  NamedOptions parsed;
  for (std::size_t i = 0; i < words.size();) {
    const std::string& word = words[i];
    if (!isOptionWord(word)) {
      parsed.positional.push_back(word);
      i += 1;
      continue;
    }
    // The size test also guards the read of words[i + 1] below.
    if (!names.contains(word) || i + 1 >= words.size()) {
      return KnowledgeError{codes::kUnknownOption, "Unknown or incomplete option '" + word + "'"};
    }
    // emplace keeps an existing entry, so without this check a second value would be dropped
    // silently.
    if (parsed.options.contains(word)) {
      return KnowledgeError{codes::kDuplicateOption,
                            "Option '" + word + "' was supplied more than once"};
    }
    parsed.options.emplace(word, words[i + 1]);
    i += 2;
  }
  return parsed;
}

KnowledgeResult<std::int64_t> boundedLimit(const std::string* text) {
  // Null stands for an option that was not given, which differs from an empty text.
  if (text == nullptr) return std::int64_t{100};
  const std::optional<std::int64_t> limit = parseDecimalInteger(*text);
  if (!limit || *limit < 1 || *limit > 1000) {
    return limitOutOfRange();
  }
  return *limit;
}

KnowledgeResult<std::vector<std::string>> parseProviderList(const std::string& text) {
  const KnowledgeError invalid{
      codes::kInvalidProvider,
      "--providers must contain codex, claude, grok, opencode, or antigravity"};
  std::vector<std::string> names;
  std::size_t start = 0;
  // The bound includes text.size() so that the piece after a trailing comma is visited. For
  // "codex," (6 characters) start goes 0, 6, 7: the pass at 6 yields an empty piece and 7 ends the
  // loop. An empty text gets one pass.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string piece =
        asciiLowercased(std::string(trimmedWhiteSpace(text.substr(start, comma - start))));
    if (!piece.empty()) {
      if (!providerFromRawValue(piece)) return invalid;
      names.push_back(piece);
    }
    start = comma + 1;
  }
  // A value such as "," must fail here, because an empty list means every provider to the session
  // page.
  if (names.empty()) return invalid;
  // unique removes only neighbours that are equal, so the sort has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

KnowledgeResult<SessionPage> parseSessionPage(const Words& words) {
  KnowledgeResult<NamedOptions> parsed =
      namedOptions(words, {"--offset", "--limit", "--providers"});
  if (!parsed) return parsed.error();
  const auto& options = parsed.value().options;
  if (!parsed.value().positional.empty()) {
    return KnowledgeError{codes::kUsage,
                          "sessions list accepts --offset, --limit, and --providers only"};
  }
  SessionPage page;
  if (const auto offset = options.find("--offset"); offset != options.end()) {
    const std::optional<std::int64_t> value = parseDecimalInteger(offset->second);
    // The upper bound also keeps offset plus page size, summed later in list, far from overflow.
    if (!value || *value < 0 || *value > 1000000000) {
      return KnowledgeError{codes::kInvalidOffset, "--offset must be between 0 and 1000000000"};
    }
    page.offset = *value;
  }
  if (const auto providers = options.find("--providers"); providers != options.end()) {
    KnowledgeResult<std::vector<std::string>> names = parseProviderList(providers->second);
    if (!names) return names.error();
    page.providers = std::move(names).value();
  }
  // The limit is checked last, so a bad offset or provider list is reported before it. The pointer
  // refers into `parsed`, which outlives the call.
  const auto limit = options.find("--limit");
  KnowledgeResult<std::int64_t> bounded =
      boundedLimit(limit == options.end() ? nullptr : &limit->second);
  if (!bounded) return bounded.error();
  page.limit = bounded.value();
  return page;
}

KnowledgeResult<std::int64_t> parseLimitOnly(const Words& words) {
  KnowledgeResult<NamedOptions> parsed = namedOptions(words, {"--limit"});
  if (!parsed) return parsed.error();
  if (!parsed.value().positional.empty()) {
    return KnowledgeError{codes::kUsage, "Only --limit is accepted here"};
  }
  const auto& options = parsed.value().options;
  const auto limit = options.find("--limit");
  // An absent option passes null and so yields the default of 100.
  return boundedLimit(limit == options.end() ? nullptr : &limit->second);
}

}  // namespace orvanel::knowledge
