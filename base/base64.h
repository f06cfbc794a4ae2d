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

// base64DecodeTo of the text a JSON string holds, given its raw text between the quotes as
// written, escapes and all, after a parser has checked it (JsonSetAside lists such texts):
// the escapes are decoded on the way, in the same pass. Gives exactly what unescaping the
// text and then decoding it gives; an escape that stands for a character outside the
// alphabet and "=" makes the text no Base64. `dest` may be the raw text's own start or any
// place before it in the same buffer; otherwise it must not overlap the raw text.
std::optional<std::size_t> base64DecodeJsonTextTo(std::string_view raw, char* dest);

}  // namespace orvanel
