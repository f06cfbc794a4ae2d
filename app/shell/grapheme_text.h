// Text measured in user-perceived characters (grapheme clusters), not bytes.
#pragma once

#include <cstddef>
#include <string>

namespace orvanel::app::shell {

// The number of grapheme clusters of UTF-8 `text`.
std::size_t characterCount(const std::string& text);

// `text` unchanged when it has at most `limit` characters, else its first `keep` characters
// followed by "…".
std::string shortenToCharacters(const std::string& text, std::size_t limit, std::size_t keep);

}  // namespace orvanel::app::shell
