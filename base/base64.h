// Base64 text: the one encoder and decoder of the standard alphabet with padding, used for
// pictures in replies, clipboard payloads and stored blobs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

// Standard Base64 with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);
// Appends the Base64 text of `bytes` to `out`, growing it at most once.
void base64Append(std::string& out, std::string_view bytes);

// The bytes of standard Base64 text: a length that is a multiple of four, only the
// standard alphabet, "=" only as one or two final characters. Anything else (white space
// and line breaks included) is no Base64 and gives nothing.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace orvanel
