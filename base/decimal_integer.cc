// The digits are accumulated into an unsigned magnitude that refuses overflow; the sign
// rules of each form are applied around it.
#include "base/decimal_integer.h"

#include <limits>

namespace orvanel {
namespace {

// Both parsers strip at most one sign with takeSign, read the rest here as a magnitude, then apply
// their own range. A second sign, as in "+-5", is refused here as a non-digit, and a lone "-" as
// empty text.
std::optional<std::uint64_t> parseDigits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and gives the maximum, while 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Removes one leading sign; true when it was "-".
bool takeSign(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

}  // namespace

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  const bool negative = takeSign(text);
  const std::optional<std::uint64_t> magnitude = parseDigits(text);
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > kMax + 1) return std::nullopt;
    // This magnitude is one above the largest int64_t, so the minimum is returned directly instead
    // of by negation.
    if (*magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<std::uint64_t> parseUnsignedInteger(std::string_view text) {
  const bool negative = takeSign(text);
  const std::optional<std::uint64_t> value = parseDigits(text);
  // The sign is judged by value, so "-00" gives 0 and "-1" nothing.
  if (!value || (negative && *value != 0)) return std::nullopt;
  return value;
}

}  // namespace orvanel
