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
// The same, taking over the bytes' storage when they are already the text.
std::optional<std::string> decodeExportText(std::string&& bytes);

// The lines of the text, cut at every line break (LF, CR, CR LF as one, VT, FF, U+0085,
// U+2028, U+2029). With `keepEmpty`, every line counts, and a text ending in a break has a
// last, empty line; without, empty lines are dropped. The pieces view the text.
std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty);

// The length of the line break at `at` (0 when none stands there).
inline std::size_t lineBreakLength(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  if (c == 0xC2) return at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85 ? 2 : 0;
  if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
      (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9))
    return 3;
  return 0;
}

// The text without the one line break that ends it, if one does (CR LF counts as one):
// the file's own end, which is no part of its last line.
inline std::string_view withoutFinalLineBreak(std::string_view text) {
  for (const std::size_t length : {std::size_t{2}, std::size_t{3}, std::size_t{1}}) {
    if (text.size() >= length && lineBreakLength(text, text.size() - length) == length) {
      return text.substr(0, text.size() - length);
    }
  }
  return text;
}

// Hands `line` each line of splitLines(text, keepEmpty), in order, without gathering them.
template <typename Visit>
void forEachLine(std::string_view text, bool keepEmpty, Visit&& line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t breakLength = lineBreakLength(text, i);
    if (breakLength == 0) {
      ++i;
      continue;
    }
    if (keepEmpty || i > start) line(text.substr(start, i - start));
    i += breakLength;
    start = i;
  }
  if (keepEmpty || start < text.size()) line(text.substr(start));
}

}  // namespace orvanel::engine
