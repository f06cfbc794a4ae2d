// Numbers arrive as JSON numbers of three kinds or as text; each is read without a
// conversion that could be undefined for negative or huge values.
#include "engine/core/uint64_value.h"

#include <cmath>

#include "engine/protocol/argument_readers.h"

namespace orvanel::engine {

std::optional<std::uint64_t> uint64Value(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const std::int64_t signedValue = value.get<std::int64_t>();
    if (signedValue < 0) return std::nullopt;
    return static_cast<std::uint64_t>(signedValue);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 2^64 is the first double beyond the range; negatives and NaN fail the test too.
    if (!std::isfinite(number) || !(number >= 0) || number >= 18446744073709551616.0) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return parseUnsignedInteger(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::uint64_t> uint64Member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return uint64Value(*it);
}

}  // namespace orvanel::engine
