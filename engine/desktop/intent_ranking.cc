// Intent scores over the lower-cased label and role.
#include "engine/desktop/intent_ranking.h"

#include <algorithm>

#include "engine/desktop/text_folding.h"

namespace orvanel::engine {

std::optional<std::string> normalizedIntent(const std::optional<std::string>& intent) {
  if (!intent) return std::nullopt;
  std::string normalized = lowercased(trimmedWhiteSpace(*intent));
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

bool labelMatchesIntent(std::string_view label, const std::string& intent) {
  return lowercased(label).find(intent) != std::string::npos;
}

std::int64_t targetScore(bool enabled, const std::vector<std::string>& actions,
                         std::string_view label, std::string_view role,
                         const std::optional<std::string>& intent) {
  std::int64_t score = enabled ? 10 : -100;
  if (intent) {
    std::string haystack(label);
    haystack += ' ';
    haystack += role;
    haystack = lowercased(haystack);
    if (haystack == *intent) {
      score += 200;
    } else if (haystack.find(*intent) != std::string::npos) {
      score += 120;
    } else {
      std::size_t start = 0;
      while (start <= intent->size()) {
        const std::size_t blank = std::min(intent->find(' ', start), intent->size());
        const std::string_view word = std::string_view(*intent).substr(start, blank - start);
        if (!word.empty() && haystack.find(word) != std::string::npos) score += 20;
        start = blank + 1;
      }
    }
  }
  if (std::find(actions.begin(), actions.end(), "AXPress") != actions.end()) score += 20;
  return score;
}

std::int64_t effectiveTop(std::int64_t top, bool compact) {
  return std::max<std::int64_t>(1, std::min<std::int64_t>(top, compact ? 30 : 100));
}

Json rankedEntries(std::vector<Candidate> candidates, std::int64_t top) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  Json entries = Json::array();
  for (Candidate& candidate : candidates) {
    if (static_cast<std::int64_t>(entries.size()) >= top) break;
    entries.push_back(std::move(candidate.entry));
  }
  return entries;
}

}  // namespace orvanel::engine
