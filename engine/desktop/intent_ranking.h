// Scoring targets against an intent and choosing the ones a snapshot returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace orvanel::engine {

// The intent trimmed of white space and lower-cased (root locale, diacritics kept); none
// when absent or empty after trimming.
std::optional<std::string> normalizedIntent(const std::optional<std::string>& intent);

// True when the lower-cased label contains the normalised intent.
bool labelMatchesIntent(std::string_view label, const std::string& intent);

// 10 when enabled, -100 when not; with an intent, against the lower-cased "label role":
// +200 when equal, else +120 when it contains the intent, else +20 per intent word
// (pieces between U+0020) it contains; +20 when the actions include "AXPress".
std::int64_t targetScore(bool enabled, const std::vector<std::string>& actions,
                         std::string_view label, std::string_view role,
                         const std::optional<std::string>& intent);

// max(1, min(top, 100)), or max(1, min(top, 30)) in compact form.
std::int64_t effectiveTop(std::int64_t top, bool compact);

struct Candidate {
  std::int64_t score = 0;
  Json entry;
};

// The entries of the first `top` candidates by score, highest first; equal scores keep
// their order.
Json rankedEntries(std::vector<Candidate> candidates, std::int64_t top);

}  // namespace orvanel::engine
