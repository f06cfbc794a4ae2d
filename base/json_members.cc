// The typed member readers: each looks the member up once and checks its type before
// reading, so that no nlohmann conversion can throw or wrap.
#include "base/json_members.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanel {
namespace {

// Kept as signed values, so comparisons against an unsigned number cast them first.
constexpr std::int64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinSigned = std::numeric_limits<std::int64_t>::min();

}  // namespace

const Json* jsonMemberOfType(const Json& object, std::string_view key, Json::value_t type) {
  const Json* value = jsonMember(object, key);
  // The result points into `object`, so it is valid only while that member stays in place.
  return value != nullptr && value->type() == type ? value : nullptr;
}

std::optional<std::string> jsonString(const Json& object, std::string_view key) {
  const Json* value = jsonMemberOfType(object, key, Json::value_t::string);
  if (value == nullptr) return std::nullopt;
  return value->get<std::string>();
}

std::string jsonStringOr(const Json& object, std::string_view key, std::string_view fallback) {
  const Json* value = jsonMemberOfType(object, key, Json::value_t::string);
  // An empty text counts as present and is returned as is, not replaced by `fallback`.
  return value != nullptr ? value->get<std::string>() : std::string(fallback);
}

std::optional<double> jsonNumber(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // Integers beyond 2^53 may be rounded here: 9007199254740993 reads 9007199254740992.
  return value->get<double>();
}

std::optional<std::int64_t> jsonSaturatedInteger(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // Checked first: nlohmann counts unsigned numbers as integers too.
  if (value->is_number_unsigned()) {
    // The minimum is taken while still unsigned, as a plain cast would turn 2^63 into INT64_MIN.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(
        value->get<std::uint64_t>(), static_cast<std::uint64_t>(kMaxSigned)));
  }
  return value->get<std::int64_t>();
}

std::optional<std::int64_t> jsonWholeNumber(const Json& object, std::string_view key) {
  if (jsonMember(object, key) == nullptr) return std::nullopt;
  // Integers are read first because a detour through double would round large ones.
  if (const std::optional<std::int64_t> integer = jsonSaturatedInteger(object, key)) return integer;
  const Json* value = jsonMemberOfType(object, key, Json::value_t::number_float);
  if (value == nullptr) return std::nullopt;
  const double number = value->get<double>();
  // Infinity equals its own truncation, so without the finite test it would be clamped below
  // instead of reading as absent. 2.5 fails because it truncates to 2.
  if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
  // 2^63, the first double past either end of the range.
  if (number >= 9.2233720368547758e18) return kMaxSigned;
  if (number <= -9.2233720368547758e18) return kMinSigned;
  // Converting a double outside the target range is undefined behaviour, so both range tests must
  // come before this cast.
  return static_cast<std::int64_t>(number);
}

std::optional<std::int64_t> jsonTruncatedInteger(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // Must stay ahead of the is_number_integer test, which also matches unsigned values and would
  // let 2^63 wrap to a negative number.
  if (value->is_number_unsigned()) {
    const std::uint64_t number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(kMaxSigned)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    // Truncation leaves NaN and infinity unchanged for the test below. The lower bound there is
    // strict because -2^63 itself fits.
    const double truncated = std::trunc(value->get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 ||
        truncated < -9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
  }
  return std::nullopt;
}

bool jsonIsTrue(const Json& object, std::string_view key) {
  // The exact type match is what keeps get<bool> from throwing on a text or number.
  const Json* value = jsonMemberOfType(object, key, Json::value_t::boolean);
  return value != nullptr && value->get<bool>();
}

}  // namespace orvanel
