// One byte at a time: no locale and no table.
#include "base/ascii_case.h"

namespace orvanel {

std::string asciiLowercased(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace orvanel
