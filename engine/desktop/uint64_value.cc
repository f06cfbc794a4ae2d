// Negative and non-finite numbers give none: converting them to an unsigned integer has no
// defined result in C++.
#include "engine/desktop/uint64_value.h"

#include <cmath>

#include "engine/front/argument_readers.h"

namespace orvanel::engine {

// Reads a loosely typed JSON value as an unsigned 64-bit integer, testing one JSON type after
// another and giving none for whatever does not fit.
std::optional<std::uint64_t> uint64Value(const Json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  // Tested before the signed case, which also accepts unsigned numbers: 2^64 - 1 read as signed
  // would turn negative and be refused.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const std::int64_t number = value->get<std::int64_t>();
    if (number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // The bound is 2^64 itself, since the largest 64-bit value has no exact double and would round
    // up to it.
    if (!std::isfinite(number) || number < 0 || number >= 18446744073709551616.0)
      return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  if (value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return parseUnsignedInteger(text);
  }
  return std::nullopt;
}

}  // namespace orvanel::engine
