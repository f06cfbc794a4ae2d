// ASCII case folding for protocol words (header names, schemes, file extensions, option
// values): only A to Z change, every other byte (UTF-8 included) stays as it is, whatever
// the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace orvanel {

// The text with A to Z turned into a to z.
std::string asciiLowercased(std::string_view text);

}  // namespace orvanel
