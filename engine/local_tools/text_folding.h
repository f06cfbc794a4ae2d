// Unicode text helpers of the local tools: the first N user-perceived
// characters of a line and literal escaping for regular expressions (UTF-8 validation is
// isValidUtf8 of base/utf8.h).
// All take and return UTF-8; ASCII text takes a fast path that never calls ICU.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/unicode_text.h"

namespace orvanel::engine {

// The first `count` grapheme clusters of the text, as written. Precondition: valid UTF-8.
std::string firstCharacters(std::string_view text, std::size_t count);

// The text as an ICU regular-expression fragment that matches it literally: every code
// point that is not an ASCII letter or digit is written as \x{HEX}.
std::string regexLiteral(std::string_view text);

}  // namespace orvanel::engine
