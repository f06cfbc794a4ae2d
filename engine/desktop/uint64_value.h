// The reader of loose request values that must be unsigned 64-bit integers.
#pragma once

#include <cstdint>
#include <optional>

#include "base/json.h"

namespace orvanel::engine {

// A non-negative integer gives itself; another finite number from 0 to below 2^64 gives
// its integer part (booleans give 1 and 0); a text gives its value when it is an optional
// "+" (or a "-" before zero) and ASCII digits within 64 bits. A negative or non-finite
// number, other texts, other values and an absent value (nullptr) give none.
std::optional<std::uint64_t> uint64Value(const Json* value);

}  // namespace orvanel::engine
