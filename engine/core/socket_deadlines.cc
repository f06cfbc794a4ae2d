// Long waits get their own span plus room for clean-up, never less than the default.
#include "engine/core/socket_deadlines.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace orvanel::engine {
namespace {

// The request's integer member as a signed value, huge unsigned ones saturated.
std::optional<std::int64_t> integerMember(const Json& request, const char* key) {
  const Json* value = jsonMember(request, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(
        value->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
  }
  return value->get<std::int64_t>();
}

int boundedWait(const Json& request, const char* key, std::int64_t cap) {
  const std::optional<std::int64_t> value = integerMember(request, key);
  if (!value) return kDefaultDeadlineSeconds;
  const std::int64_t bounded = std::min(std::max<std::int64_t>(*value, 1), cap);
  return static_cast<int>(std::max<std::int64_t>(kDefaultDeadlineSeconds, bounded / 1000 + 5));
}

}  // namespace

int profileStartDeadline(const Json& /*request*/) { return 20; }

int settleDeadline(const Json& request) {
  const std::optional<std::int64_t> timeout = integerMember(request, "timeout_ms");
  if (!timeout) return 7;
  if (*timeout < 101) return 2;
  return static_cast<int>(std::min<std::int64_t>(*timeout, 30000) / 1000 + 2);
}

int watchDeadline(const Json& request) { return boundedWait(request, "duration_ms", 30000); }

int waitDeadline(const Json& request) { return boundedWait(request, "timeout_ms", 60000); }

}  // namespace orvanel::engine
