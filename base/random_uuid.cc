/*
 * Draws 16 random bytes, overwrites their version and variant bits and writes them as hexadecimal
 * text, or returns nothing when the draw fails.
 */
#include "base/random_uuid.h"

#include <openssl/rand.h>

#include <array>

namespace orvanel {

std::optional<std::string> randomUuid(UuidLetters letters) {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  const char* digits = letters == UuidLetters::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each byte gives two digits, so hyphens before these bytes form groups of 8, 4, 4, 4 and 12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace orvanel
