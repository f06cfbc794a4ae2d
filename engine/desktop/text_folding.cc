// Folding with ICU: normalisation forms, character properties, case mapping and grapheme
// cluster boundaries.
#include "engine/desktop/text_folding.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace orvanel::engine {
namespace {

bool isInvisibleMark(UChar32 c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString trimmed(const icu::UnicodeString& text) {
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    const int32_t previous = text.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(text.char32At(previous))) break;
    end = previous;
  }
  return icu::UnicodeString(text, start, end - start);
}

const icu::Normalizer2& normalizer(UNormalization2Mode mode, bool compatibility) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance =
      icu::Normalizer2::getInstance(nullptr, compatibility ? "nfkc" : "nfc", mode, status);
  // The built-in data always holds these forms; a failure here means a broken ICU install.
  if (U_FAILURE(status) || instance == nullptr) std::abort();
  return *instance;
}

icu::UnicodeString normalized(const icu::UnicodeString& text, UNormalization2Mode mode,
                              bool compatibility) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer(mode, compatibility).normalize(text, status);
  return U_FAILURE(status) ? text : out;
}

bool turkicCaseFolding() {
  static const bool turkic = [] {
    const std::string language = icu::Locale::getDefault().getLanguage();
    return language == "tr" || language == "az";
  }();
  return turkic;
}

icu::UnicodeString folded(const icu::UnicodeString& input, bool trim = true) {
  icu::UnicodeString text;
  for (int32_t i = 0; i < input.length(); i = input.moveIndex32(i, 1)) {
    const UChar32 c = input.char32At(i);
    if (!isInvisibleMark(c)) text.append(c);
  }
  text = normalized(trim ? trimmed(text) : text, UNORM2_DECOMPOSE, false);
  const icu::Normalizer2& compatibility = normalizer(UNORM2_DECOMPOSE, true);
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    const int32_t decomposition = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    icu::UnicodeString replacement;
    if ((decomposition == U_DT_WIDE || decomposition == U_DT_NARROW) &&
        compatibility.getDecomposition(c, replacement)) {
      stripped.append(replacement);
    } else {
      stripped.append(c);
    }
  }
  stripped.foldCase(turkicCaseFolding() ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  return normalized(stripped, UNORM2_COMPOSE, false);
}

}  // namespace

std::string appSearchKey(std::string_view text) { return toUtf8(folded(fromUtf8(text))); }

std::string untrimmedSearchKey(std::string_view text) { return toUtf8(folded(fromUtf8(text), false)); }

std::string collapsedSemanticText(std::string_view text) {
  const icu::UnicodeString key = folded(fromUtf8(text));
  icu::UnicodeString out;
  bool pendingBlank = false;
  for (int32_t i = 0; i < key.length(); i = key.moveIndex32(i, 1)) {
    const UChar32 c = key.char32At(i);
    if (u_isUWhiteSpace(c)) {
      pendingBlank = !out.isEmpty();
      continue;
    }
    if (pendingBlank) out.append(static_cast<UChar>(0x20));
    pendingBlank = false;
    out.append(c);
  }
  return toUtf8(out);
}

std::string trimmedWhiteSpace(std::string_view text) { return toUtf8(trimmed(fromUtf8(text))); }

std::string caseFolded(std::string_view text) {
  icu::UnicodeString folding = fromUtf8(text);
  folding.foldCase(U_FOLD_CASE_DEFAULT);
  return toUtf8(normalized(folding, UNORM2_COMPOSE, false));
}

bool sameUnicodeText(std::string_view a, std::string_view b) {
  return a == b || nfcNormalized(a) == nfcNormalized(b);
}

BoundedText firstGraphemes(std::string_view text, std::int64_t limit) {
  const std::size_t length = graphemePrefixLength(text, limit);
  return BoundedText{std::string(text.substr(0, length)), length < text.size()};
}

}  // namespace orvanel::engine
