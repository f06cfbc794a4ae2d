// A byte walk: no validation, so that any text, valid or not, is cut the same way.
#include "base/utf8_prefix.h"

namespace orvanel {

std::string firstCodePoints(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

}  // namespace orvanel
