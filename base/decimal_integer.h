// Strict whole-number syntax for text that people and scripts type: command words,
// option values and numeric environment values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvanel {

// An optional "+" or "-" followed by one or more ASCII digits, nothing else (no blanks,
// no unit, no second sign), within the signed 64-bit range; nothing for any other text,
// the empty text included.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// An optional "+" followed by one or more ASCII digits within the unsigned 64-bit range;
// "-" is accepted only before digits that are all zero ("-0"). Nothing for any other text.
std::optional<std::uint64_t> parseUnsignedInteger(std::string_view text);

}  // namespace orvanel
