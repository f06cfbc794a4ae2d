// Folding and character boundaries through ICU, with ASCII shortcuts for the common case.
#include "engine/local_tools/text_folding.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orvanel::engine {
bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > size) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
  const auto limit = static_cast<std::int64_t>(std::min<std::size_t>(count, INT64_MAX));
  return std::string(text.substr(0, graphemePrefixLength(text, limit)));
}

std::string regexLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < size) {
    UChar32 codePoint = 0;
    U8_NEXT(bytes, i, size, codePoint);
    if (codePoint < 0) codePoint = 0xFFFD;
    if ((codePoint >= 'a' && codePoint <= 'z') || (codePoint >= 'A' && codePoint <= 'Z') ||
        (codePoint >= '0' && codePoint <= '9')) {
      out.push_back(static_cast<char>(codePoint));
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\x{%X}", static_cast<unsigned>(codePoint));
      out += escaped;
    }
  }
  return out;
}

}  // namespace orvanel::engine
