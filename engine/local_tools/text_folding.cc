// Folding and character boundaries through ICU, with ASCII shortcuts for the common case.
#include "engine/local_tools/text_folding.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orvanel::engine {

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
