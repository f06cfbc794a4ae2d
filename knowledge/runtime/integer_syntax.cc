// Strict decimal parsing: from_chars does the digits, the sign rules are ours.
#include "knowledge/runtime/integer_syntax.h"

#include <charconv>

namespace orvanel::knowledge {

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  const std::string_view digits =
      !plus && !text.empty() && text.front() == '-' ? text.substr(1) : text;
  // from_chars would accept "-" alone or a second sign; require digits right after the sign.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace orvanel::knowledge
