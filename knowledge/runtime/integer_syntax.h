// The one integer syntax of knowledge command words and numeric environment values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvanel::knowledge {

// A decimal integer with an optional leading "+" or "-" and one or more digits, nothing
// else (no blanks, no unit), that fits a signed 64-bit integer; nothing for any other
// text, the empty text included.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

}  // namespace orvanel::knowledge
