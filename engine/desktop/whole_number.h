// The one reader of whole-number request options.
#pragma once

#include <cstdint>
#include <optional>

#include "base/json.h"

namespace orvanel::engine {

// The request's value under `key` when it is a JSON integer or a double with no fraction,
// saturated to the signed 64-bit range; nothing for any other value (2.5, texts, booleans)
// or when the request is not an object.
std::optional<std::int64_t> wholeNumberOption(const Json& request, const char* key);

// wholeNumberOption, or `fallback` when absent, clamped into [low, high].
std::int64_t clampedWholeNumber(const Json& request, const char* key, std::int64_t fallback,
                                std::int64_t low, std::int64_t high);

}  // namespace orvanel::engine
