// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): the one strict codec of
// the system for bytes kept inside JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

// The Base64 text of the bytes.
std::string base64Encode(std::string_view bytes);

// The bytes of a Base64 text; nothing when the text is not a whole number of 4-character
// groups of the standard alphabet with "=" only as padding in the last two places.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace orvanel
