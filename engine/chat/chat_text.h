// The text of a chat export: decoding its bytes and cutting it into lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::engine {

// The export's text as UTF-8: the bytes when they are valid UTF-8, else their UTF-16 reading
// (the byte-order mark decides the order; without one the bytes are little-endian; an odd
// length or an unpaired surrogate fails). A leading byte-order mark is not part of the text
// in either encoding. Nothing when neither reading works.
std::optional<std::string> decodeExportText(std::string_view bytes);

// The lines of the text, cut at every line break (LF, CR, CR LF as one, VT, FF, U+0085,
// U+2028, U+2029). With `keepEmpty`, every line counts, and a text ending in a break has a
// last, empty line; without, empty lines are dropped. The pieces view the text.
std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty);

}  // namespace orvanel::engine
