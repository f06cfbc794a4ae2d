// Unicode text helpers shared by every module that compares or shortens user text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel {

// True when every byte is below 0x80.
bool isAscii(std::string_view text);

// ICU's locale-independent full lowercase mapping (so "İ" becomes "i̇" and the Kelvin sign
// "k"). ASCII text never reaches ICU. Precondition: valid UTF-8.
std::string lowercased(std::string_view text);

// ICU's locale-independent full uppercase mapping (so "ß" becomes "SS"). ASCII text never
// reaches ICU. Precondition: valid UTF-8.
std::string uppercased(std::string_view text);

// The pieces of the text between runs of Unicode White_Space characters (spaces, tabs,
// line breaks, NO-BREAK SPACE, IDEOGRAPHIC SPACE…), empty pieces dropped. The pieces view
// the text. Precondition: valid UTF-8.
std::vector<std::string_view> whiteSpaceSeparatedWords(std::string_view text);

// The byte length of the first `count` user-perceived characters (extended grapheme
// clusters) of the text: the whole size when it has no more than that, 0 for a count
// below 1. Never cuts inside a character. Precondition: valid UTF-8.
std::size_t graphemePrefixLength(std::string_view text, std::int64_t count);

// The first `count` user-perceived characters of the text, for shortening outside text
// into a log line, a notice or a quoted line; never splits one. Text that is not valid
// UTF-8 is repaired first (base/utf8.h's validUtf8); valid text comes back as written.
std::string firstCharacters(std::string_view text, std::size_t count);

// The number of user-perceived characters (extended grapheme clusters) of the text, as a
// terminal column count would see them. Precondition: valid UTF-8.
std::size_t graphemeCount(std::string_view text);

// The text cut into its user-perceived characters (extended grapheme clusters), in order;
// nothing for the empty text. Precondition: valid UTF-8.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// The UTF-16 code units of UTF-8 text, and back; invalid sequences become U+FFFD.
std::u16string utf16Units(std::string_view text);
std::string utf8FromUnits(std::u16string_view units);

// The text in Unicode Normalization Form C, so that canonically equivalent texts become the
// same bytes (and byte order is code point order). ASCII text is returned as it is. Bytes
// that are not UTF-8 stay as they are, and nothing composes across them.
std::string nfcNormalized(std::string_view text);

// The text without characters of the Unicode White_Space property (blanks, tabs, line
// breaks, U+0085, U+2028 and their kin) at either end. Bytes that are not valid UTF-8 are
// never trimmed.
std::string_view trimmedWhiteSpace(std::string_view text);

}  // namespace orvanel
