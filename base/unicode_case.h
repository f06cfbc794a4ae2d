// Locale-independent case mapping shared by every module that compares user text.
#pragma once

#include <string>
#include <string_view>

namespace orvanel {

// True when every byte is below 0x80.
bool isAscii(std::string_view text);

// ICU's locale-independent full lowercase mapping (so "İ" becomes "i̇" and the Kelvin sign
// "k"). ASCII text never reaches ICU. Precondition: valid UTF-8.
std::string lowercased(std::string_view text);

}  // namespace orvanel
