// Unicode text helpers shared by every module that compares or shortens user text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanel {

// True when every byte is below 0x80.
bool isAscii(std::string_view text);

// ICU's locale-independent full lowercase mapping (so "İ" becomes "i̇" and the Kelvin sign
// "k"). ASCII text never reaches ICU. Precondition: valid UTF-8.
std::string lowercased(std::string_view text);

// The byte length of the first `count` user-perceived characters (extended grapheme
// clusters) of the text: the whole size when it has no more than that, 0 for a count
// below 1. Never cuts inside a character. Precondition: valid UTF-8.
std::size_t graphemePrefixLength(std::string_view text, std::int64_t count);

// The text in Unicode Normalization Form C, so that canonically equivalent texts become the
// same bytes (and byte order is code point order). ASCII text is returned as it is.
// Precondition: valid UTF-8.
std::string nfcNormalized(std::string_view text);

// The text without characters of the Unicode White_Space property (blanks, tabs, line
// breaks, U+0085, U+2028 and their kin) at either end. Bytes that are not valid UTF-8 are
// never trimmed.
std::string_view trimmedWhiteSpace(std::string_view text);

}  // namespace orvanel
