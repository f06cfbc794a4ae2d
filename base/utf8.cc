// Repairs invalid UTF-8 without ever dropping the valid text around it.
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace orvanel {
namespace {

// Checks, repairs and encodes UTF-8. One routine judges the sequence at a given offset, and the
// length query, the checker and the repairer all rely on it, so they agree on what is well formed.
// The checker and the repairer step over ASCII themselves and call it only for bytes from 0x80 up.
// The repairer also needs its consumed count, to know where to resume after a bad sequence. The
// encoder stands apart and starts from a code point.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at text[i], or 0 with *consumed set to the
// length of the maximal invalid subpart to replace.
std::size_t validSequenceLength(std::string_view text, std::size_t i, std::size_t* consumed) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // The lead byte is read without a bounds check, so i must be below text.size();
  // utf8SequenceLength passes this condition on to its callers.
  const unsigned char lead = byte(i);
  *consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte has a narrower range: E0 80..9F would be overlong, ED A0..BF a
    // surrogate, F0 80..8F overlong, and F4 90..BF above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return 0;
    const unsigned char c = byte(i + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    // *consumed still counts just the bytes accepted so far: for E2 82 41 it is 2, so the repairer
    // replaces two bytes and keeps the 'A'.
    if (c < lo || c > hi) return 0;
    *consumed = k + 1;
  }
  return length;
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  std::size_t consumed = 0;
  return validSequenceLength(text, at, &consumed);
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Eight ASCII bytes at a time: most text that is checked is plain ASCII.
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      // The mask tests the top bit of each byte, so the result does not depend on byte order.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = validSequenceLength(text, i, &consumed);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  std::size_t validFrom = 0;  // text[validFrom, i) is valid and not yet copied
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = validSequenceLength(text, i, &consumed);
    if (length > 0) {
      i += length;
      continue;
    }
    // For "a", FF, "b" this copies "a", adds the replacement and moves validFrom to 2; the append
    // after the loop brings the "b".
    out.append(text.substr(validFrom, i - validFrom));
    out.append(kReplacement);
    i += consumed;
    validFrom = i;
  }
  out.append(text.substr(validFrom));
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  // The substitute then takes the three-byte branch below and comes out as EF BF BD.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace orvanel
