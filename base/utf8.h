// UTF-8 repair: every text the system compares or prints is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace orvanel {

// Returns the text with every invalid UTF-8 sequence replaced by U+FFFD (one replacement
// per maximal invalid subpart, as the Unicode standard recommends). Valid text is
// returned unchanged.
std::string validUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 for an ASCII
// byte), or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// Whether the text is valid UTF-8 (validUtf8 would return it unchanged).
bool isValidUtf8(std::string_view text);

// Appends the UTF-8 encoding of a Unicode scalar value (surrogates become U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace orvanel
