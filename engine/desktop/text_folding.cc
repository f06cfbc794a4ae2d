// Folding with ICU: normalisation forms, character properties, case mapping and grapheme
// cluster boundaries.
#include "engine/desktop/text_folding.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdlib>
#include <optional>

#include "base/icu_units.h"

namespace orvanel::engine {
namespace {

// Builds comparison keys by turning UTF-8 into UTF-16, passing it through ICU and turning it back.
// The search keys share folded(), which removes marks, trims on request, decomposes, strips
// accents and width forms, folds case and recomposes; collapsedSemanticText then also squeezes the
// blanks. caseFolded and sameUnicodeText bypass that path, so accents and width still count there.
// The code point helpers walk UTF-16 without checks and rely on fromUtf8 for well-formed input.
bool isInvisibleMark(UChar32 c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Invalid UTF-8 becomes U+FFFD on the way in, so the UTF-16 text has no lone surrogates.
std::u16string fromUtf8(std::string_view text) { return utf16Units(text); }

std::string toUtf8(const std::u16string& text) { return utf8FromUnits(text); }

// Moves `at` past the character read, by one unit or by two for a surrogate pair. The macro checks
// no bounds, so `at` must be below the text's size on entry.
UChar32 codePointAt(const std::u16string& text, std::size_t& at) {
  UChar32 c;
  U16_NEXT_UNSAFE(text.data(), at, c);
  return c;
}

// Characters above U+FFFF need two units: U+1F600 is written as D83D DE00.
void append(std::u16string& text, UChar32 c) {
  if (c <= 0xFFFF) {
    text.push_back(static_cast<char16_t>(c));
  } else {
    text.push_back(static_cast<char16_t>(U16_LEAD(c)));
    text.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
}

std::u16string trimmed(const std::u16string& text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end) {
    std::size_t next = start;
    if (!u_isUWhiteSpace(codePointAt(text, next))) break;
    start = next;
  }
  // When the text is all white space, start has already reached end and this loop does not run.
  // Otherwise it stops at the latest at the character that ended the first loop, so end never
  // passes start.
  while (end > start) {
    std::size_t previous = end;
    UChar32 c;
    U16_PREV_UNSAFE(text.data(), previous, c);
    if (!u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(start, end - start);
}

// Decompose mode gives NFD or NFKD, compose mode NFC or NFKC. The instance belongs to ICU and must
// not be closed.
const UNormalizer2* normalizer(UNormalization2Mode mode, bool compatibility) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* instance =
      unorm2_getInstance(nullptr, compatibility ? "nfkc" : "nfc", mode, &status);
  // The built-in data always holds these forms; a failure here means a broken ICU install.
  if (U_FAILURE(status) || instance == nullptr) std::abort();
  return instance;
}

std::u16string normalized(const std::u16string& text, UNormalization2Mode mode,
                          bool compatibility) {
  const UNormalizer2* form = normalizer(mode, compatibility);
  const std::optional<std::u16string> out = icuUnits(
      [&](UChar* destination, int32_t capacity, UErrorCode* status) {
        return unorm2_normalize(form, text.data(), static_cast<int32_t>(text.size()),
                                destination, capacity, status);
      },
      text.size() * 2 + 4);
  // When ICU fails the text goes on unnormalised, so callers always get a key, if a less tolerant
  // one.
  return out ? *out : text;
}

// Full case folding; a folding ICU cannot make keeps the text.
std::u16string caseFoldedUnits(const std::u16string& text, uint32_t options) {
  const std::optional<std::u16string> out = icuUnits(
      [&](UChar* destination, int32_t capacity, UErrorCode* status) {
        return u_strFoldCase(destination, capacity, text.data(),
                             static_cast<int32_t>(text.size()), options, status);
      },
      text.size() + text.size() / 2 + 4);
  return out ? *out : text;
}

bool turkicCaseFolding() {
  // Worked out once per process: a later change of the default locale has no effect, and keys made
  // at different times stay comparable.
  static const bool turkic = [] {
    char language[ULOC_LANG_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(uloc_getDefault(), language, sizeof language, &status);
    const std::string_view name = U_SUCCESS(status) ? language : "";
    return name == "tr" || name == "az";
  }();
  return turkic;
}

// The order matters. Marks go before trimming, because a U+200E after a closing blank is not white
// space and would shield that blank.
std::u16string folded(const std::u16string& input, bool trim = true) {
  std::u16string text;
  for (std::size_t i = 0; i < input.size();) {
    const UChar32 c = codePointAt(input, i);
    if (!isInvisibleMark(c)) append(text, c);
  }
  // Canonical decomposition splits "é" into "e" and U+0301, so that the loop below can drop the
  // accent as a character of its own.
  text = normalized(trim ? trimmed(text) : text, UNORM2_DECOMPOSE, false);
  const UNormalizer2* compatibility = normalizer(UNORM2_DECOMPOSE, true);
  std::u16string stripped;
  for (std::size_t i = 0; i < text.size();) {
    const UChar32 c = codePointAt(text, i);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    // Just wide and narrow forms are replaced: a fullwidth "Ａ" becomes "A", but "²" stays, as full
    // compatibility decomposition would make it equal to "2".
    const int32_t decomposition = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    if (decomposition == U_DT_WIDE || decomposition == U_DT_NARROW) {
      // A decomposition is a few code points; 32 units hold any in ICU's data.
      UChar replacement[32];
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length = unorm2_getDecomposition(compatibility, c, replacement,
                                                     std::size(replacement), &status);
      if (U_SUCCESS(status) && length >= 0) {
        stripped.append(replacement, static_cast<std::size_t>(length));
        continue;
      }
    }
    append(stripped, c);
  }
  // With the Turkic option a capital "I" folds to the dotless "ı", otherwise to "i".
  stripped = caseFoldedUnits(
      stripped, turkicCaseFolding() ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  // The decomposition also split Hangul syllables into their letters, which are not marks and were
  // kept; this joins them again.
  return normalized(stripped, UNORM2_COMPOSE, false);
}

}  // namespace

std::string appSearchKey(std::string_view text) { return toUtf8(folded(fromUtf8(text))); }

std::string untrimmedSearchKey(std::string_view text) { return toUtf8(folded(fromUtf8(text), false)); }

std::string collapsedSemanticText(std::string_view text) {
  const std::u16string key = folded(fromUtf8(text));
  std::u16string out;
  // A blank is written only once another character follows it, so a run gives one space and none
  // is left at the ends: "Save \n As" becomes "save as".
  bool pendingBlank = false;
  for (std::size_t i = 0; i < key.size();) {
    const UChar32 c = codePointAt(key, i);
    if (u_isUWhiteSpace(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(u' ');
    pendingBlank = false;
    append(out, c);
  }
  return toUtf8(out);
}

std::string trimmedWhiteSpace(std::string_view text) { return toUtf8(trimmed(fromUtf8(text))); }

std::string caseFolded(std::string_view text) {
  return toUtf8(
      normalized(caseFoldedUnits(fromUtf8(text), U_FOLD_CASE_DEFAULT), UNORM2_COMPOSE, false));
}

bool sameUnicodeText(std::string_view a, std::string_view b) {
  // Identical bytes need no normalising; otherwise a composed "é" equals "e" followed by U+0301.
  return a == b || nfcNormalized(a) == nfcNormalized(b);
}

BoundedText firstGraphemes(std::string_view text, std::int64_t limit) {
  const std::size_t length = graphemePrefixLength(text, limit);
  // The length is in bytes, so a prefix shorter than the text means that something was cut.
  return BoundedText{std::string(text.substr(0, length)), length < text.size()};
}

}  // namespace orvanel::engine
