// The start of a UTF-8 text by a count of characters, for short labels and keys made from
// longer texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanel {

// The first `count` code points of `text`, never cutting one in two: each lead byte takes
// the continuation bytes (10xxxxxx) that follow it. The whole text when it has fewer; a
// stray continuation byte at the start counts as one character.
std::string firstCodePoints(std::string_view text, std::size_t count);

}  // namespace orvanel
