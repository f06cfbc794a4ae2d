// The strict grammar of knowledge command words: positional words, options written as an
// option word followed by its value as the next word (never joined, never a bare flag),
// and bounded integer limits. Each parser fails with a KnowledgeError and has no side
// effect; the first offending word wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

using Words = std::vector<std::string>;

// Fails with unknown_option "Unexpected argument 'WORD'" at the first word not in `allowed`.
KnowledgeStatus rejectUnexpectedOptions(const Words& words, const std::set<std::string>& allowed);

struct ParsedQuery {
  std::string query;  // the query words joined with one blank
  std::int64_t limit = 20;
};

// The most terms (pieces between white space, as the searches split them) and bytes a
// query may hold: far more than a question a person types or pastes, and few enough that
// every term's look-up in the full-text index stays quick.
inline constexpr std::size_t kMaximumQueryTerms = 256;
inline constexpr std::size_t kMaximumQueryBytes = 16384;

// Query words and "--limit N" (1 to 100, default 20; a later one replaces an earlier
// one). Errors: invalid_limit "--limit must be between 1 and 100"; unknown_option
// "Unknown option 'WORD'" for any other word beginning with "-"; then, for a query past
// the bounds above, query_too_long "A query may hold at most 256 terms and 16384 bytes;
// this one holds N terms" (or "N bytes", when it is too long in bytes).
KnowledgeResult<ParsedQuery> parseQuery(const Words& words);

struct NamedOptions {
  Words positional;
  std::map<std::string, std::string> options;  // option word to the word after it
};

// Splits positional words from options named in `names`. Errors: unknown_option
// "Unknown or incomplete option 'WORD'" (a word beginning with "-" that is not a name or
// has no value after it); duplicate_option "Option 'WORD' was supplied more than once".
KnowledgeResult<NamedOptions> namedOptions(const Words& words, const std::set<std::string>& names);

// 100 without a text; else an integer from 1 to 1000, or invalid_limit
// "--limit must be between 1 and 1000".
KnowledgeResult<std::int64_t> boundedLimit(const std::string* text);

struct SessionPage {
  std::int64_t offset = 0;
  std::int64_t limit = 100;
  std::vector<std::string> providers;  // sorted raw names; empty means every provider
};

// "--offset", "--limit" and "--providers" and nothing else. Errors: namedOptions' errors,
// usage "sessions list accepts --offset, --limit, and --providers only", invalid_offset
// "--offset must be between 0 and 1000000000", invalid_provider, boundedLimit's error.
KnowledgeResult<SessionPage> parseSessionPage(const Words& words);

// The "--providers" value: split at ",", pieces trimmed of Unicode white space and
// lower-cased, empty pieces dropped; every piece must be a provider's raw name; duplicates
// removed, sorted. Error: invalid_provider "--providers must contain codex, claude, grok,
// opencode, or antigravity".
KnowledgeResult<std::vector<std::string>> parseProviderList(const std::string& text);

// "--limit" only. Errors: namedOptions' errors, usage "Only --limit is accepted here",
// boundedLimit's error.
KnowledgeResult<std::int64_t> parseLimitOnly(const Words& words);

}  // namespace orvanel::knowledge
