// Whole-number options: integers and integral doubles count.
#include "engine/desktop/whole_number.h"

#include <algorithm>

#include "base/json_members.h"

namespace orvanel::engine {

std::optional<std::int64_t> wholeNumberOption(const Json& request, const char* key) {
  return jsonWholeNumber(request, key);
}

std::int64_t clampedWholeNumber(const Json& request, const char* key, std::int64_t fallback,
                                std::int64_t low, std::int64_t high) {
  return std::clamp(wholeNumberOption(request, key).value_or(fallback), low, high);
}

}  // namespace orvanel::engine
