// Lowercase mapping through ICU's C case map, with an ASCII shortcut for the common case.
#include "base/unicode_case.h"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace orvanel {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

bool isAscii(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  // Eight bytes at a time: source scans call this on every line.
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

std::string lowercased(std::string_view text) {
  std::string out(text);
  if (isAscii(text)) {
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return out;
  // Full lowercase mapping can grow a string (one code point to up to three).
  std::string lowered(text.size() * 3 + 4, '\0');
  status = U_ZERO_ERROR;
  const int32_t length =
      ucasemap_utf8ToLower(map.get(), lowered.data(), static_cast<int32_t>(lowered.size()),
                           text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return out;
  lowered.resize(static_cast<std::size_t>(length));
  return lowered;
}

}  // namespace orvanel
