#include "platform/desktop/x11/core_keyboard_change.h"

#include <cstdint>
#include <cstring>

namespace orvanel::platform::x11 {
namespace {

constexpr unsigned char kChangeKeyboardMapping = 100;  // the core protocol's opcode

std::uint32_t word(const unsigned char* bytes, bool swapped) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return swapped ? __builtin_bswap32(value) : value;
}

std::uint16_t half(const unsigned char* bytes, bool swapped) {
  std::uint16_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return swapped ? __builtin_bswap16(value) : value;
}

}  // namespace

std::optional<CoreKeyboardChange> decodeCoreKeyboardChange(std::span<const unsigned char> request, bool swapped) {
  // opcode, code count, length in words, [long length,] first code, width, two unused bytes
  if (request.size() < 8 || request[0] != kChangeKeyboardMapping) return std::nullopt;
  std::size_t header = 4;
  std::size_t words = half(request.data() + 2, swapped);
  if (words == 0) {
    words = word(request.data() + 4, swapped);
    header = 8;
  }
  const std::size_t symbolsAt = header + 4;
  const std::size_t count = request[1];
  if (request.size() < symbolsAt || words * 4 != request.size()) return std::nullopt;
  CoreKeyboardChange change;
  change.firstKeycode = request[header];
  change.keysymsPerKeycode = request[header + 1];
  if (symbolsAt + count * static_cast<std::size_t>(change.keysymsPerKeycode) * 4 != request.size()) return std::nullopt;
  change.keysyms.resize(count * static_cast<std::size_t>(change.keysymsPerKeycode));
  for (std::size_t i = 0; i < change.keysyms.size(); ++i) {
    change.keysyms[i] = word(request.data() + symbolsAt + 4 * i, swapped);
  }
  return change;
}

}  // namespace orvanel::platform::x11
