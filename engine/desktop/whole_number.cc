// Whole-number options: integers and integral doubles count.
#include "engine/desktop/whole_number.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanel::engine {

std::optional<std::int64_t> wholeNumberOption(const Json& request, const char* key) {
  if (!request.is_object()) return std::nullopt;
  const auto it = request.find(key);
  if (it == request.end()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (it->is_number_unsigned()) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(it->get<std::uint64_t>(), static_cast<std::uint64_t>(kMax)));
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
    if (value >= 9.2233720368547758e18) return kMax;
    if (value <= -9.2233720368547758e18) return kMin;
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

std::int64_t clampedWholeNumber(const Json& request, const char* key, std::int64_t fallback,
                                std::int64_t low, std::int64_t high) {
  return std::clamp(wholeNumberOption(request, key).value_or(fallback), low, high);
}

}  // namespace orvanel::engine
