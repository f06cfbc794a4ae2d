// uint64Value: the reader of loose request values that name an unsigned 64-bit count,
// such as nanosecond instants given as a number or as decimal text.
#pragma once

#include <cstdint>
#include <optional>

#include "base/json.h"

namespace orvanel::engine {

// An unsigned integer gives itself; a signed integer of 0 or more its value; a finite
// non-negative floating number its whole part (the fraction is dropped) when it fits;
// true 1 and false 0; a non-empty text its value when the whole text is an optional "+"
// (or "-" before zero) and ASCII digits within 64 bits. Everything else gives nothing:
// null (the absent value), negative or non-finite numbers, other texts, arrays, objects.
std::optional<std::uint64_t> uint64Value(const Json& value);

// The member `key` of `object` read with uint64Value; nothing when `object` is not an
// object or lacks the key.
std::optional<std::uint64_t> uint64Member(const Json& object, const char* key);

}  // namespace orvanel::engine
