// Lower-casing goes through ICU in the root locale, so no user locale changes a score.
#include "engine/browser/intent_score.h"

#include <unicode/ustring.h>

#include <optional>

#include "base/icu_units.h"
#include "base/unicode_text.h"

namespace orvanel::engine {

std::string lowercased(std::string_view text) {
  const std::u16string units = utf16Units(text);
  // The empty locale name is ICU's root locale.
  const std::optional<std::u16string> lower = icuUnits(
      [&](UChar* out, int32_t capacity, UErrorCode* status) {
        return u_strToLower(out, capacity, units.data(), static_cast<int32_t>(units.size()), "",
                            status);
      },
      units.size() + units.size() / 2 + 4);
  return utf8FromUnits(lower ? *lower : units);
}

int intentScore(const std::string& intent, const std::string& label, const std::string& role) {
  const std::string text = lowercased(label + " " + role);
  int score = 10;
  if (intent.empty()) {
    score = 10;
  } else if (text == intent) {
    score = 210;
  } else if (text.find(intent) != std::string::npos) {
    score = 130;
  } else {
    std::size_t start = 0;
    while (start <= intent.size()) {
      const std::size_t space = intent.find(' ', start);
      const std::size_t end = space == std::string::npos ? intent.size() : space;
      if (end > start && text.find(intent.substr(start, end - start)) != std::string::npos) {
        score += 20;
      }
      if (space == std::string::npos) break;
      start = space + 1;
    }
  }
  if (role == "button" || role == "link") score += 20;
  return score;
}

}  // namespace orvanel::engine
