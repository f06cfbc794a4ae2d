// Lower-casing goes through ICU in the root locale, so no user locale changes a score.
#include "engine/browser/intent_score.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace orvanel::engine {

std::string lowercased(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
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
