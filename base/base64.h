// Base64 text: the one encoder and decoder of the standard alphabet with padding, used for
// pictures in replies, clipboard payloads and stored blobs.
#pragma once

#include <cstddef>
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
// The same decoding into `dest`, returning the decoded length (nothing for text that is no
// Base64; `dest` is then unspecified). Decoding shortens the text, so `dest` may be the
// text's own start or any place before it in the same buffer: the text is then decoded
// where it lies. Otherwise `dest` must not overlap the text.
std::optional<std::size_t> base64DecodeTo(std::string_view text, char* dest);

}  // namespace orvanel
