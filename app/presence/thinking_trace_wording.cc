// The plain wording of the action service's progress lines, with ICU's Unicode rules for
// white space, digits and case.
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "app/presence/thinking_trace.h"

namespace orvanel::app::presence {
namespace {

icu::UnicodeString trimmed(const icu::UnicodeString& text) {
  int32_t start = 0, end = text.length();
  while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    const int32_t before = text.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(text.char32At(before))) break;
    end = before;
  }
  return icu::UnicodeString(text, start, end - start);
}

// Whether the whole text is "step", one blank and decimal digits of any script.
bool isBareStepNumber(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher matcher(icu::UnicodeString(u"^step \\d+$"), text, 0, status);
  if (U_FAILURE(status)) return false;
  const bool matched = matcher.matches(status);
  return U_SUCCESS(status) && matched;
}

// The text with its first user-perceived character upper-cased by the full case mapping.
std::string capitalized(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  int32_t first = text.moveIndex32(0, 1);
  if (U_SUCCESS(status) && characters) {
    characters->setText(text);
    const int32_t bound = characters->following(0);
    if (bound != icu::BreakIterator::DONE) first = bound;
  }
  icu::UnicodeString head(text, 0, first);
  head.toUpper(icu::Locale::getRoot());
  head.append(text, first, text.length() - first);
  std::string out;
  head.toUTF8String(out);
  return out;
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::optional<std::string> ThinkingTrace::humanize(const std::string& raw) {
  const icu::UnicodeString line = trimmed(icu::UnicodeString::fromUTF8(raw));
  if (line.isEmpty() || isBareStepNumber(line)) return std::nullopt;
  std::string t;
  line.toUTF8String(t);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPrefixes{{
      {"double click at", "Double-clicking"},
      {"right click at", "Right-clicking"},
      {"click at", "Clicking"},
      {"move at", "Pointing"},
  }};
  for (const auto& [prefix, wording] : kPrefixes) {
    if (startsWith(t, prefix)) return std::string(wording);
  }
  if (t == "looking") return "Looking at the screen";
  if (t == "waiting") return "Waiting for the page";
  if (t == "scrolling") return "Scrolling";
  if (t == "dragging") return "Dragging";
  if (startsWith(t, "typing ")) return "Typing " + t.substr(7);
  if (startsWith(t, "pressing ")) return "Pressing " + t.substr(9);
  return capitalized(line);
}

}  // namespace orvanel::app::presence
