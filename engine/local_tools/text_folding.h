// Unicode text helpers of the local tools: literal escaping for regular expressions (the
// first N user-perceived characters of a line are firstCharacters of base/unicode_text.h,
// UTF-8 validation is isValidUtf8 of base/utf8.h).
// All take and return UTF-8; ASCII text takes a fast path that never calls ICU.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/unicode_text.h"

namespace orvanel::engine {

// The text as an ICU regular-expression fragment that matches it literally: every code
// point that is not an ASCII letter or digit is written as \x{HEX}.
std::string regexLiteral(std::string_view text);

}  // namespace orvanel::engine
